#pragma once

#include "core/result.h"

namespace talvane {

// Owns one file descriptor; closes it when it goes away. Every descriptor the
// program opens and keeps is held by one of these.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and holds fd instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

struct PipeFds {
    UniqueFd read;
    UniqueFd write;
};

// pipe2 with the given flags (O_CLOEXEC, O_NONBLOCK). Fails with
// "pipe: <reason>".
Result<PipeFds> openPipe(int flags);

}  // namespace talvane
