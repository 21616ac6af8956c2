#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "execution/execution_events.h"
#include "execution/executor.h"
#include "execution/run_lock.h"

namespace talvane {

// Notices the runs of this catalogue that other processes (a second window,
// `talvane run`, a timer) started, by their entries' locks, and tells the
// page about them with the events of a run: "started" when a lock is found
// held, and when it is free again the run's history record (written by the
// other process) as its output and "finished". Their live output stays in
// their own process. Looks once per kPoll on a thread of its own.
class RunsElsewhereWatcher {
public:
    static constexpr std::chrono::milliseconds kPoll{1000};
    // Looks this many times for the record of a run that ended elsewhere;
    // without one (its starter was killed) it is reported failed.
    static constexpr int kRecordLooks = 5;
    // The newest records of the entry searched for the run's.
    static constexpr std::int64_t kRecordsSearched = 10;

    // The executor must have its lock folder set; emit is called on the
    // watcher's thread.
    RunsElsewhereWatcher(Catalog& catalog, Executor& executor, ExecutionEventEmitter emit);
    // Stops and joins the thread.
    ~RunsElsewhereWatcher();
    RunsElsewhereWatcher(const RunsElsewhereWatcher&) = delete;
    RunsElsewhereWatcher& operator=(const RunsElsewhereWatcher&) = delete;

    // One look, as the thread makes it (for the thread and tests).
    void look();

    // The runs found at the last look that have not ended since, as a page
    // that comes meanwhile takes them up (without output: it stays with
    // their process).
    std::vector<LiveRun> running() const;

private:
    struct Seen {
        std::string name;
        std::string startedAt;  // the run's, as its record will have it
        int looksAfterEnd = 0;  // > 0 once the lock is free
    };
    void loop();
    // Answers true once the run's end has been told.
    bool tellEnd(std::int64_t entryId, Seen& seen);

    Catalog& catalog_;
    Executor& executor_;
    const ExecutionEventEmitter emit_;
    std::map<std::int64_t, Seen> seen_;  // used by look() only

    mutable std::mutex runningMutex_;  // guards running_
    std::vector<LiveRun> running_;     // set by look()

    std::mutex mutex_;  // guards stopping_
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_;  // started last, joined first
};

}  // namespace talvane
