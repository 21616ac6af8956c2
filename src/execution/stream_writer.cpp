/*
 * Cuts a stream's chunks at character boundaries before passing them on. Bytes of a split
 * character wait in held_ and are put in front of the next chunk. flush must follow the last
 * write, or a held rest reaches neither the buffer nor the sink.
 */
#include "execution/stream_writer.h"

#include "core/text.h"

namespace talvane {

ExecutionStreamWriter::ExecutionStreamWriter(std::int64_t entryId, std::string entryName,
                                             std::string stream, TailBuffer& output,
                                             ExecutionEventEmitter emit)
    : entryId_(entryId),
      entryName_(std::move(entryName)),
      stream_(std::move(stream)),
      output_(output),
      emit_(std::move(emit)) {}

namespace {

void deliver(TailBuffer& output, const ExecutionEventEmitter& emit, std::int64_t entryId,
             const std::string& entryName, const std::string& stream, std::string_view text) {
    if (text.empty()) return;
    // Kept in the buffer before the event goes out, so a sink that reads the buffer does not find
    // it lagging behind.
    output.write(text);
    if (emit) emit(outputEvent(entryId, entryName, stream, text));
}

}  // namespace

std::size_t ExecutionStreamWriter::write(std::string_view chunk) {
    if (chunk.empty()) return 0;
    std::string_view text = chunk;
    std::string joined;
    if (!held_.empty()) {
        // One copy of the chunk, only when a character was split.
        joined.reserve(held_.size() + chunk.size());
        joined.append(held_).append(chunk);
        held_.clear();
        text = joined;
    }
    // If the text ends with the first byte of a two-byte character, keep is 1 and that byte opens
    // the next text.
    const std::size_t keep = incompleteUtf8Tail(text);
    held_.assign(text.substr(text.size() - keep));
    deliver(output_, emit_, entryId_, entryName_, stream_, text.substr(0, text.size() - keep));
    return chunk.size();
}

void ExecutionStreamWriter::flush() {
    const std::string rest = std::move(held_);
    held_.clear();
    deliver(output_, emit_, entryId_, entryName_, stream_, rest);
}

}  // namespace talvane
