#include "execution/stream_writer.h"

namespace talvane {

ExecutionStreamWriter::ExecutionStreamWriter(std::int64_t entryId, std::string entryName,
                                             std::string stream, TailBuffer& output,
                                             ExecutionEventEmitter emit)
    : entryId_(entryId),
      entryName_(std::move(entryName)),
      stream_(std::move(stream)),
      output_(output),
      emit_(std::move(emit)) {}

std::size_t ExecutionStreamWriter::write(std::string_view chunk) {
    const std::size_t n = output_.write(chunk);
    if (n >= 1 && emit_) emit_(outputEvent(entryId_, entryName_, stream_, chunk.substr(0, n)));
    return n;
}

}  // namespace talvane
