#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string_view>

namespace talvane {

// How a line handed over by readBoundedLines ended.
enum class LineEnd {
    Complete,      // with its line feed (not included)
    Unterminated,  // the last line, without a line feed
    TooLong,       // longer than the limit: only its first bytes, the rest skipped
};

struct LineLimits {
    // Lines of more bytes (without the line feed) are not kept whole.
    std::size_t maxLineBytes = std::numeric_limits<std::size_t>::max();
    // How many of a too long line's first bytes are handed over.
    std::size_t keptPrefixBytes = 4096;
};

// Answers whether reading goes on.
using LineHandler = std::function<bool(std::string_view line, LineEnd end)>;

// Reads the descriptor to its end (or a read error, or until the handler
// answers false) and hands over every line in order. A line longer than the
// limit is skipped as it arrives, so memory stays bounded by the limit
// whatever the input; the handler gets its first bytes once its end is seen
// (or the input ends).
// With stopFd >= 0, reading also ends as soon as stopFd becomes readable
// (a last line without its line feed is then dropped).
void readBoundedLines(int fd, const LineLimits& limits, const LineHandler& onLine, int stopFd = -1);

// readBoundedLines without a limit: every line whole, a last line that has no
// line feed with complete == false.
void readLines(int fd, const std::function<void(std::string_view line, bool complete)>& onLine,
               int stopFd = -1);

}  // namespace talvane
