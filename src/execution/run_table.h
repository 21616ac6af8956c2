#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/texts.h"

namespace talvane {

// A one-shot signal: fired once, waited for with a time limit.
class DoneSignal {
public:
    void fire();
    // True when the signal fired within the limit (or before the call).
    bool waitFor(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;  // guards fired_
    std::condition_variable changed_;
    bool fired_ = false;
};

// One background run in progress.
class RunningExecution {
public:
    explicit RunningExecution(pid_t pid) : pid_(pid) {}

    // The child's process id, which is also its process group id.
    pid_t pid() const { return pid_; }
    // Fired once, when the run leaves the table.
    DoneSignal& done() { return done_; }

    void requestStop();
    bool wasStopRequested();

private:
    const pid_t pid_;
    DoneSignal done_;
    std::mutex mutex_;  // guards stopRequested_; taken after the table's mutex
    bool stopRequested_ = false;
};

// The background runs in progress, at most one per entry.
//
// Locks: mutex_ guards runs_ and is always taken before a run's own mutex
// (and before its DoneSignal's). It is held while a process is started (so
// two starts of one entry cannot both succeed), never while waiting for a
// process, signalling it or emitting an event.
class RunTable {
public:
    static constexpr std::string_view kAlreadyRunning = texts::kAlreadyRunning;

    // Starts the process (the starter answers its pid) under the lock and
    // enters the run, unless the entry has a run already: then the failure
    // kAlreadyRunning and the starter is not called.
    Result<std::shared_ptr<RunningExecution>> start(std::int64_t id,
                                                    const std::function<Result<pid_t>()>& starter);

    // Removes the run and fires its done signal, if it is still the entry's
    // run in the table.
    void finish(std::int64_t id, const std::shared_ptr<RunningExecution>& run);

    // Marks the entry's run as asked to stop and answers it; null when the
    // entry has no run.
    std::shared_ptr<RunningExecution> requestStop(std::int64_t id);

    std::vector<std::int64_t> ids() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::int64_t, std::shared_ptr<RunningExecution>> runs_;
};

}  // namespace talvane
