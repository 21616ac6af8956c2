#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/texts.h"
#include "execution/execution_records.h"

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

// The latest output of a live run, for a page that comes (back) while the run
// goes on: what the run's output events carried, the oldest dropped in whole
// characters while at least `units` UTF-16 code units (what the page counts)
// remain, and the position of its end in the run's whole output. Each
// chunk is kept as its event reaches the page: made valid UTF-8. Thread-safe.
class LiveOutput {
public:
    explicit LiveOutput(std::size_t units) : units_(units) {}

    // Keeps the chunk; answers the position of its end: the UTF-16 code units
    // of the run's output so far, this chunk included.
    std::uint64_t append(std::string_view chunk);

    struct Snapshot {
        std::string text;
        std::uint64_t end = 0;  // the position of the text's end
    };
    Snapshot snapshot() const;

private:
    const std::size_t units_;
    mutable std::mutex mutex_;  // guards the fields below
    std::string data_;          // data_[begin_..] is kept; the head before it is dropped
    std::size_t begin_ = 0;
    std::size_t keptUnits_ = 0;  // UTF-16 code units of data_[begin_..]
    std::uint64_t end_ = 0;
};

// What the table keeps of a run besides its process.
struct RunInfo {
    std::string entryName;
    std::string startedAt;
    // The least output kept for a page that comes meanwhile (LiveOutput), in
    // UTF-16 code units; 0 keeps none (the position still counts).
    std::size_t liveOutputUnits = 0;
};

// One background run in progress.
class RunningExecution {
public:
    RunningExecution(pid_t pid, RunInfo info)
        : pid_(pid), info_(std::move(info)), output_(info_.liveOutputUnits) {}

    // The child's process id, which is also its process group id.
    pid_t pid() const { return pid_; }
    const RunInfo& info() const { return info_; }
    // Fired once, when the run leaves the table.
    DoneSignal& done() { return done_; }
    // What its output events carried, as far as a page needs it.
    LiveOutput& output() { return output_; }

    void requestStop();
    bool wasStopRequested();

private:
    const pid_t pid_;
    const RunInfo info_;
    DoneSignal done_;
    LiveOutput output_;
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
    Result<std::shared_ptr<RunningExecution>> start(std::int64_t id, RunInfo info,
                                                    const std::function<Result<pid_t>()>& starter);

    // Removes the run and fires its done signal, if it is still the entry's
    // run in the table.
    void finish(std::int64_t id, const std::shared_ptr<RunningExecution>& run);

    // Marks the entry's run as asked to stop and answers it; null when the
    // entry has no run.
    std::shared_ptr<RunningExecution> requestStop(std::int64_t id);

    std::vector<std::int64_t> ids() const;

    // Every run in the table as it is now: its entry, start, latest output
    // and whether it was asked to stop.
    std::vector<LiveRun> live() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::int64_t, std::shared_ptr<RunningExecution>> runs_;
};

}  // namespace talvane
