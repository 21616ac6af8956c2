#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "execution/process.h"

namespace talvane {

// Reads and discards what descendants of finished runs still write (a server
// started with `setsid … &` keeps the run's pipes), so that they never die of
// SIGPIPE because the run is over. One thread serves every pipe; it starts
// with the first pipe adopted. A pipe is closed when its writers are all gone.
class OutputDrainer {
public:
    // At most this many pipes are kept; a pipe beyond it is closed at once.
    static constexpr std::size_t kMaxPipes = 64;

    OutputDrainer() = default;
    // Closes every pipe still kept and joins the thread.
    ~OutputDrainer();
    OutputDrainer(const OutputDrainer&) = delete;
    OutputDrainer& operator=(const OutputDrainer&) = delete;

    // Takes the read end of a pipe over. Answers false when the bound is
    // reached (or no thread can be started); the pipe is then closed.
    bool adopt(UniqueFd pipe);

    // Pipes kept at the moment (adopted and not yet at their end).
    std::size_t size() const;

private:
    void serve();
    void wake();

    mutable std::mutex mutex_;        // guards incoming_, count_, stopping_, thread_
    std::vector<UniqueFd> incoming_;  // adopted, not yet taken by the thread
    std::size_t count_ = 0;           // incoming_ plus those the thread holds
    bool stopping_ = false;
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    std::thread thread_;
};

// The one drainer of this process, for every run and helper child.
OutputDrainer& sharedOutputDrainer();

}  // namespace talvane
