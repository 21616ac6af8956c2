// Writes a given number of bytes of numbered text lines to standard output as
// fast as it can: the child process of the throughput figures.
//
//   talvane-bench-generator BYTES [LINE_LENGTH]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BYTES [LINE_LENGTH]\n", argv[0]);
        return 2;
    }
    const unsigned long long total = std::strtoull(argv[1], nullptr, 10);
    const std::size_t lineLength = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 80;
    if (lineLength < 16) {
        std::fprintf(stderr, "line length must be at least 16\n");
        return 2;
    }

    // One block of whole lines, rewritten with fresh line numbers each time,
    // so that every line differs but making it costs almost nothing.
    constexpr std::size_t kBlock = 64 * 1024;
    const std::size_t linesPerBlock = kBlock / lineLength;
    std::string block(linesPerBlock * lineLength, 'x');
    for (std::size_t i = 0; i < linesPerBlock; ++i) block[(i + 1) * lineLength - 1] = '\n';

    // The line number as twelve decimal digits, counted up in place.
    char number[12];
    std::memset(number, '0', sizeof number);
    auto next = [&number] {
        for (int d = 11; d >= 0 && ++number[d] > '9'; --d) number[d] = '0';
    };

    unsigned long long written = 0;
    while (written < total) {
        for (std::size_t i = 0; i < linesPerBlock; ++i) {
            std::memcpy(&block[i * lineLength], number, sizeof number);
            block[i * lineLength + 12] = ' ';
            next();
        }
        const std::size_t want = total - written < block.size()
                                     ? static_cast<std::size_t>(total - written)
                                     : block.size();
        std::size_t done = 0;
        while (done < want) {
            const ssize_t n = ::write(STDOUT_FILENO, block.data() + done, want - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return 1;
            done += static_cast<std::size_t>(n);
        }
        written += want;
    }
    return 0;
}
