/*
 * Keeps the newest bytes by dropping from the front, and remembers for good that something was
 * dropped, so that reading can mark it.
 */
#include "execution/tail_buffer.h"

#include "core/text.h"

namespace talvane {

std::size_t TailBuffer::write(std::string_view chunk) {
    const std::lock_guard lock(mutex_);
    if (chunk.size() < kCapacity) {
        data_.append(chunk);
        if (data_.size() > kCapacity) {
            // With 12288 bytes held and 100 appended, the oldest 100 go.
            data_.erase(0, data_.size() - kCapacity);
            truncated_ = true;
        }
    } else {
        // A chunk of exactly kCapacity into an empty buffer loses nothing, so it does not count as
        // a cut.
        if (!data_.empty() || chunk.size() > kCapacity) truncated_ = true;
        data_.assign(chunk.substr(chunk.size() - kCapacity));
    }
    // A cut never leaves the end of a character at the start.
    if (truncated_) data_.erase(0, leadingUtf8Continuation(data_));
    return chunk.size();
}

std::string TailBuffer::str() const {
    const std::lock_guard lock(mutex_);
    if (!truncated_) return data_;
    std::string text = "\u2026\n";
    text += data_;
    return text;
}

}  // namespace talvane
