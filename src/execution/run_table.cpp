/*
 * Holds the runs in progress by id and wakes waiters when one ends. A stop request sets a flag and
 * hands the run back, leaving the signalling to the caller. Finishing erases the run before firing
 * its signal, under one lock.
 */
#include "execution/run_table.h"

namespace talvane {

void DoneSignal::fire() {
    {
        const std::lock_guard lock(mutex_);
        fired_ = true;
    }
    changed_.notify_all();
}

bool DoneSignal::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return fired_; });
}

void RunningExecution::requestStop() {
    const std::lock_guard lock(mutex_);
    stopRequested_ = true;
}

bool RunningExecution::wasStopRequested() {
    const std::lock_guard lock(mutex_);
    return stopRequested_;
}

Result<std::shared_ptr<RunningExecution>> RunTable::start(
    std::int64_t id, const std::function<Result<pid_t>()>& starter) {
    const std::lock_guard lock(mutex_);
    if (runs_.contains(id)) return fail(ErrorKind::AlreadyRunning, kAlreadyRunning);
    // The starter must not call this table, as the mutex is not recursive. If it fails, nothing is
    // entered and the id stays free.
    auto pid = starter();
    if (!pid) return fail(pid.error());
    auto run = std::make_shared<RunningExecution>(*pid);
    runs_.emplace(id, run);
    return run;
}

void RunTable::finish(std::int64_t id, const std::shared_ptr<RunningExecution>& run) {
    const std::lock_guard lock(mutex_);
    const auto it = runs_.find(id);
    // The id may already belong to a later run, and a second finish finds nothing; neither fires a
    // signal.
    if (it == runs_.end() || it->second != run) return;
    runs_.erase(it);
    run->done().fire();
}

std::shared_ptr<RunningExecution> RunTable::requestStop(std::int64_t id) {
    const std::lock_guard lock(mutex_);
    const auto it = runs_.find(id);
    if (it == runs_.end()) return nullptr;
    it->second->requestStop();
    return it->second;
}

std::vector<std::int64_t> RunTable::ids() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::int64_t> ids;
    ids.reserve(runs_.size());
    for (const auto& [id, run] : runs_) ids.push_back(id);
    return ids;
}

}  // namespace talvane
