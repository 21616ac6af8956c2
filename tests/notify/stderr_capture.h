#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace talvane::testing {

// Redirects file descriptor 2 into a temporary file until lines() is called
// or the object goes away.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Stops capturing and answers the lines written meanwhile.
    std::vector<std::string> lines() {
        restore();
        return current();
    }

    // The lines written so far, capturing on.
    std::vector<std::string> current() const {
        std::ifstream in(dir_ / "stderr");
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    TempDir dir_;
    int saved_ = -1;
};

// The message of a log line, without its "YYYY/MM/DD HH:MM:SS " prefix.
inline std::string logMessage(const std::string& line) {
    return line.size() > 20 ? line.substr(20) : line;
}

}  // namespace talvane::testing
