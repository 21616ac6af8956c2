/*
 * Keeps the read ends of pipes open and empties them on one background thread, discarding the
 * bytes. adopt queues a pipe in incoming_ and writes a byte to a wake pipe; serve, waiting in
 * poll, then moves it to its own list and reads it until its end or an error. The destructor sets
 * stopping_ first and wakes the thread the same way, then joins it.
 */
#include "execution/output_drainer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace talvane {

OutputDrainer& sharedOutputDrainer() {
    static OutputDrainer drainer;
    return drainer;
}

OutputDrainer::~OutputDrainer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
}

bool OutputDrainer::adopt(UniqueFd pipe) {
    if (!pipe) return false;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || count_ >= kMaxPipes) return false;
        // The wake pipe must exist before the thread, which polls it at once. It is non-blocking
        // so that a full pipe cannot hold up wake and serve can read it until empty.
        if (!thread_.joinable()) {
            auto wake = openPipe(O_CLOEXEC | O_NONBLOCK);
            if (!wake) return false;
            wakeRead_ = std::move(wake->read);
            wakeWrite_ = std::move(wake->write);
            try {
                thread_ = std::thread([this] { serve(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        incoming_.push_back(std::move(pipe));
        ++count_;
    }
    wake();
    return true;
}

std::size_t OutputDrainer::size() const {
    const std::lock_guard lock(mutex_);
    return count_;
}

void OutputDrainer::wake() {
    if (!wakeWrite_) return;
    const char byte = 1;
    // A full wake pipe already holds a wake-up: nothing is lost.
    (void)!::write(wakeWrite_.get(), &byte, 1);
}

void OutputDrainer::serve() {
    std::vector<UniqueFd> pipes;
    std::array<char, 64 * 1024> discard{};
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return;  // the kept pipes close with `pipes`
            for (UniqueFd& pipe : incoming_) pipes.push_back(std::move(pipe));
            incoming_.clear();
        }
        std::vector<pollfd> fds;
        fds.reserve(pipes.size() + 1);
        fds.push_back({wakeRead_.get(), POLLIN, 0});
        for (const UniqueFd& pipe : pipes) fds.push_back({pipe.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) {
            while (::read(wakeRead_.get(), discard.data(), discard.size()) > 0) {
            }
        }
        std::size_t closed = 0;
        // Backwards, so that an erase shifts only entries already visited and fds[i + 1] still
        // belongs to pipes[i].
        for (std::size_t i = pipes.size(); i-- > 0;) {
            if (fds[i + 1].revents == 0) continue;
            // One read per round: poll reports what is left again, so a busy pipe does not keep
            // the others waiting.
            ssize_t n = 0;
            do {
                n = ::read(pipes[i].get(), discard.data(), discard.size());
            } while (n < 0 && errno == EINTR);
            if (n > 0) continue;
            pipes.erase(pipes.begin() + static_cast<std::ptrdiff_t>(i));
            ++closed;
        }
        if (closed > 0) {
            const std::lock_guard lock(mutex_);
            count_ -= closed;
        }
    }
}

}  // namespace talvane
