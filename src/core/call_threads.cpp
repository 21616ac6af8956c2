/*
 * Runs each piece of work on its own thread and tracks it by a key until it is joined. The thread
 * reports its key when work returns; reapFinished then moves the thread out of the map under the
 * lock and joins it unlocked.
 */
#include "core/call_threads.h"

#include <exception>
#include <string>
#include <system_error>

#include "core/system_error.h"

namespace talvane {

CallThreads::~CallThreads() {
    joinAll();
}

Status CallThreads::start(std::function<void()> work) {
    // Joined outside the lock (see mutex_).
    reapFinished();
    const std::lock_guard lock(mutex_);
    // Checked under the lock joinAll holds while it closes and empties threads_, so no thread can
    // slip in after the swap.
    if (closed_) return fail(ErrorKind::System, kShuttingDown);
    const std::uint64_t key = nextKey_++;
    try {
        threads_.emplace(key, std::thread([this, key, work = std::move(work)] {
                             work();
                             finished(key);
                         }));
    } catch (const std::system_error& e) {
        return fail(ErrorKind::System, std::string(kNoThread) + errorCodeText(e.code()));
    } catch (const std::exception& e) {
        return fail(ErrorKind::System, std::string(kNoThread) + e.what());
    }
    // Still under the lock: work that returns at once waits in finished, so its decrement cannot
    // come before this increment.
    ++running_;
    return ok();
}

void CallThreads::finished(std::uint64_t key) {
    const std::lock_guard lock(mutex_);
    finished_.push_back(key);
    --running_;
    changed_.notify_all();
}

void CallThreads::beginShutdown() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
}

bool CallThreads::shuttingDown() const {
    const std::lock_guard lock(mutex_);
    return closed_;
}

void CallThreads::reapFinished() {
    std::vector<std::thread> done;
    {
        const std::lock_guard lock(mutex_);
        for (const std::uint64_t key : finished_) {
            const auto it = threads_.find(key);
            // joinAll may have taken the thread before its work returned; its key then arrives
            // here with no entry left.
            if (it == threads_.end()) continue;
            done.push_back(std::move(it->second));
            threads_.erase(it);
        }
        finished_.clear();
    }
    // Each of these has returned from its work and is leaving its thread.
    for (std::thread& thread : done) thread.join();
}

bool CallThreads::waitIdle(std::chrono::milliseconds timeout) {
    bool idle = false;
    {
        std::unique_lock lock(mutex_);
        // On timeout this answers the predicate's value at that moment.
        idle = changed_.wait_for(lock, timeout, [this] { return running_ == 0; });
    }
    reapFinished();
    return idle;
}

void CallThreads::joinAll() {
    std::map<std::uint64_t, std::thread> all;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        all.swap(threads_);
        finished_.clear();
    }
    for (auto& [key, thread] : all) thread.join();
}

}  // namespace talvane
