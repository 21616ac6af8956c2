#include "execution/tail_buffer.h"

#include "core/text.h"

namespace talvane {

std::size_t TailBuffer::write(std::string_view chunk) {
    const std::lock_guard lock(mutex_);
    bool cut = false;
    if (chunk.size() < kCapacity) {
        data_.append(chunk);
        if (data_.size() > kCapacity) {
            const std::size_t dropped = data_.size() - kCapacity;
            atLineStart_ = data_[dropped - 1] == '\n';
            data_.erase(0, dropped);
            cut = true;
        }
    } else {
        const std::size_t dropped = chunk.size() - kCapacity;
        if (dropped > 0) {
            atLineStart_ = chunk[dropped - 1] == '\n';
            cut = true;
        } else if (!data_.empty()) {
            atLineStart_ = data_.back() == '\n';
            cut = true;
        }
        data_.assign(chunk.substr(dropped));
    }
    if (cut) truncated_ = true;
    // A cut never leaves the end of a character at the start.
    if (cut) {
        const std::size_t rest = leadingUtf8Continuation(data_);
        if (rest > 0) atLineStart_ = false;
        data_.erase(0, rest);
    }
    return chunk.size();
}

std::string TailBuffer::str() const {
    const std::lock_guard lock(mutex_);
    if (!truncated_) return data_;
    std::string text = "\u2026\n";
    // The rest of a line whose start was cut off goes too, unless it is all
    // there is.
    std::size_t from = 0;
    if (!atLineStart_) {
        const std::size_t lineFeed = data_.find('\n');
        if (lineFeed != std::string::npos && lineFeed + 1 < data_.size()) from = lineFeed + 1;
    }
    text.append(data_, from);
    return text;
}

}  // namespace talvane
