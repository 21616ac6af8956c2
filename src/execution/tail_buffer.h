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
    std::string str() const;

private:
    mutable std::mutex mutex_;  // guards data_ and truncated_
    std::string data_;
    bool truncated_ = false;
};

}  // namespace talvane
