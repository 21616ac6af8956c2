/*
 * Cuts a run's output stream into pieces that end on whole UTF-8 characters and passes each piece
 * to the tail buffer, then the live output, then the event emitter. Bytes of an unfinished
 * character wait between calls, so a final flush is needed to hand over the last ones.
 */
#include "execution/stream_writer.h"

#include "core/text.h"

namespace talvane {

ExecutionStreamWriter::ExecutionStreamWriter(std::int64_t entryId, std::string entryName,
                                             std::string stream, TailBuffer& output,
                                             ExecutionEventEmitter emit, LiveOutput* live)
    : entryId_(entryId),
      entryName_(std::move(entryName)),
      stream_(std::move(stream)),
      output_(output),
      emit_(std::move(emit)),
      live_(live) {}

void ExecutionStreamWriter::deliver(std::string_view text) {
    if (text.empty()) return;
    output_.write(text);
    // Appended even without an emitter, so the position keeps counting.
    const std::uint64_t end = live_ != nullptr ? live_->append(text) : 0;
    if (!emit_) return;
    ExecutionEvent event = outputEvent(entryId_, entryName_, stream_, text);
    event.outputEnd = static_cast<std::int64_t>(end);
    emit_(event);
}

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
    const std::size_t keep = incompleteUtf8Tail(text);
    // A chunk ending in 0xC3, the first byte of "é", leaves that one byte here.
    held_.assign(text.substr(text.size() - keep));
    deliver(text.substr(0, text.size() - keep));
    return chunk.size();
}

void ExecutionStreamWriter::flush() {
    const std::string rest = std::move(held_);
    held_.clear();
    deliver(rest);
}

}  // namespace talvane
