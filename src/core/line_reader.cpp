#include "core/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace talvane {

void readLines(int fd, const std::function<void(std::string_view line, bool complete)>& onLine,
               int stopFd) {
    std::string pending;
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
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            onLine(std::string_view(pending).substr(start, nl - start), true);
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) onLine(pending, false);
}

}  // namespace talvane
