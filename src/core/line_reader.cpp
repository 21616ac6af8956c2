#include "core/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace talvane {

namespace {
// Lines up to this size grow as they come; past it, a limited line's buffer
// is made as large as the limit at once (for limits up to the second value).
constexpr std::size_t kGrowFreelyUpTo = 1 << 20;
constexpr std::size_t kReserveWholeLineBelow = std::size_t{1} << 30;
}  // namespace

void readBoundedLines(int fd, const LineLimits& limits, const LineHandler& onLine, int stopFd) {
    std::string pending;
    // Set while the rest of a too long line is being skipped; pending then
    // holds its first bytes.
    bool skipping = false;
    char buffer[65536];
    for (;;) {
        if (stopFd >= 0) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents != 0) return;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const std::size_t nl = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, nl);
            if (skipping) {
                // Only the line's end matters now.
            } else if (pending.size() + piece.size() > limits.maxLineBytes) {
                const std::size_t room = limits.keptPrefixBytes > pending.size()
                                             ? limits.keptPrefixBytes - pending.size()
                                             : 0;
                pending.append(piece.substr(0, std::min(room, piece.size())));
                pending.resize(std::min(pending.size(), limits.keptPrefixBytes));
                pending.shrink_to_fit();
                skipping = true;
            } else {
                // A long line gets its whole room at once: growing by doubling
                // would hold the old and the new copy together.
                if (limits.maxLineBytes <= kReserveWholeLineBelow &&
                    pending.size() + piece.size() > kGrowFreelyUpTo &&
                    pending.capacity() < limits.maxLineBytes) {
                    pending.reserve(limits.maxLineBytes);
                }
                pending.append(piece);
            }
            if (nl == std::string_view::npos) break;
            const LineEnd end = skipping ? LineEnd::TooLong : LineEnd::Complete;
            const bool goOn = onLine(pending, end);
            pending.clear();
            skipping = false;
            if (!goOn) return;
            chunk.remove_prefix(nl + 1);
        }
    }
    if (skipping) {
        (void)onLine(pending, LineEnd::TooLong);
    } else if (!pending.empty()) {
        (void)onLine(pending, LineEnd::Unterminated);
    }
}

void readLines(int fd, const std::function<void(std::string_view line, bool complete)>& onLine,
               int stopFd) {
    readBoundedLines(
        fd, LineLimits{},
        [&onLine](std::string_view line, LineEnd end) {
            onLine(line, end == LineEnd::Complete);
            return true;
        },
        stopFd);
}

}  // namespace talvane
