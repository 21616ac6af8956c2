#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"
#include "core/texts.h"

namespace talvane {

// One thread per call: each piece of work gets a thread of its own, owned
// here until it is joined. Threads that have finished are joined by the next
// start or reapFinished; joinAll joins every one. Once shutdown has begun no
// new thread starts.
//
// Safe to use from many threads. Work must not call back into its own
// CallThreads except through start.
class CallThreads {
public:
    // start's failure after beginShutdown.
    static constexpr std::string_view kShuttingDown = texts::kShuttingDown;
    // start's failure when the system gives no thread, followed by its reason.
    static constexpr std::string_view kNoThread = texts::kNoCallThread;

    CallThreads() = default;
    // Begins shutdown and joins every thread.
    ~CallThreads();
    CallThreads(const CallThreads&) = delete;
    CallThreads& operator=(const CallThreads&) = delete;

    // Runs work on a new thread. Fails with kShuttingDown once shutdown has
    // begun, or with kNoThread and the reason; work has not run then.
    Status start(std::function<void()> work);

    // Refuses every later start; threads already running go on.
    void beginShutdown();
    bool shuttingDown() const;

    // Joins the threads whose work has returned; never waits for work.
    void reapFinished();
    // Waits until no work is running or the timeout has passed; answers
    // whether none is running. Joins the finished threads either way.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Begins shutdown and waits for every thread to end.
    void joinAll();

private:
    void finished(std::uint64_t key);

    // mutex_ guards threads_, finished_, running_, nextKey_ and closed_. Threads are
    // joined only after they were taken out of threads_ with the lock
    // released: a thread's last step is to take the lock and mark itself
    // finished, so joining under the lock could deadlock.
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // signalled when work returns
    std::map<std::uint64_t, std::thread> threads_;
    std::vector<std::uint64_t> finished_;  // work returned, thread not joined
    std::size_t running_ = 0;              // started, work not returned
    std::uint64_t nextKey_ = 1;
    bool closed_ = false;
};

}  // namespace talvane
