/*
 * Stamps messages with the local time and writes them to standard error, one thread at a time.
 */
#include "core/log.h"

#include <unistd.h>

#include <chrono>
#include <mutex>

#include "core/clock.h"

namespace talvane {

std::string logLine(std::string_view message) {
    std::string line = localDateTime(std::chrono::system_clock::now());
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

void logError(std::string_view message) {
    static std::mutex mutex;  // keeps lines from different threads whole
    const std::string line = logLine(message);
    std::lock_guard lock(mutex);
    std::size_t written = 0;
    // write may take only part of the line, so the rest is sent under the same lock; on failure
    // the remainder is dropped.
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace talvane
