#include "core/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace talvane {

void readLines(int fd, const std::function<void(std::string_view line, bool complete)>& onLine) {
    std::string pending;
    char buffer[65536];
    for (;;) {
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
