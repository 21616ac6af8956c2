#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace talvane {

// The bounded end of one run's combined output, shared by its two stream
// writers. Thread-safe.
class TailBuffer {
public:
    static constexpr std::size_t kCapacity = 12288;

    // Appends the chunk, keeping only the last kCapacity bytes, cut at a
    // character boundary (continuation bytes at the cut are dropped too).
    // Answers the chunk's full length; never fails.
    std::size_t write(std::string_view chunk);

    // The retained bytes, preceded by "…\n" when earlier output was dropped.
    // A cut text starts with a whole line: the rest of the line the cut fell
    // into is left out, unless the retained bytes are all one line.
    std::string str() const;

private:
    mutable std::mutex mutex_;  // guards the fields below
    std::string data_;
    bool truncated_ = false;
    // data_ starts a line: the byte before it, dropped, was a line feed.
    bool atLineStart_ = false;
};

}  // namespace talvane
