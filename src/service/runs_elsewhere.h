#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "execution/execution_events.h"
#include "execution/executor.h"
#include "execution/run_lock.h"

namespace talvane {

// Notices the runs of this catalogue that other processes (a second window,
// `talvane run`, a timer) made, and tells the page about them with the
// events of a run. Two sources, looked at once per kPoll on a thread of its
// own:
// - the entries' locks: a lock found held is a run going on elsewhere,
//   told as "started" at once;
// - the run history: each record another process wrote since the last look
//   (by record id) is a run that ended there, told with its output and
//   "finished"; one that started and ended between two looks is told as
//   "started" first. So no run is missed, however short.
// A run whose lock was seen but which left no record (its starter was
// killed) is told as failed after kRecordLooks looks. Their live output
// stays in their own process.
class RunsElsewhereWatcher {
public:
    static constexpr std::chrono::milliseconds kPoll{1000};
    // Looks this many times for the record of a run that ended elsewhere;
    // without one (its starter was killed) it is reported failed.
    static constexpr int kRecordLooks = 5;
    // Records read per look; more wait for the next.
    static constexpr std::int64_t kRecordsPerLook = 100;

    // Called for each run elsewhere that ended (after its "finished"), with
    // the entry's name and its result, on the watcher's thread.
    using Ended = std::function<void(const std::string& entryName, const ExecutionResult& result)>;

    // The executor must have its lock folder set; emit and ended (each may be
    // empty) are called on the watcher's thread. Runs that ended before the
    // watcher was made are not told.
    RunsElsewhereWatcher(Catalog& catalog, Executor& executor, ExecutionEventEmitter emit,
                         Ended ended = {}, std::chrono::milliseconds poll = kPoll);
    // Stops and joins the thread.
    ~RunsElsewhereWatcher();
    RunsElsewhereWatcher(const RunsElsewhereWatcher&) = delete;
    RunsElsewhereWatcher& operator=(const RunsElsewhereWatcher&) = delete;

    // Has the thread look once more now, without waiting for the next tick.
    void lookNow();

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
    // One look, as described above.
    void look();
    void readRecords();
    void tellRecord(const RunRecord& record);
    void tellEnd(const std::string& entryName, const ExecutionResult& result,
                 const std::string& output);
    // Marks startedAt as the newest run told for the entry; false when a
    // run that started later has been told already.
    bool newest(std::int64_t entryId, const std::string& startedAt);

    Catalog& catalog_;
    Executor& executor_;
    const ExecutionEventEmitter emit_;
    const Ended ended_;
    // Used by look() only, on the thread (the constructor sets them before
    // it starts).
    std::optional<std::int64_t> lastRecordId_;  // none until it could be read
    std::map<std::int64_t, Seen> seen_;
    std::map<std::int64_t, std::string> newestStart_;  // by entry, as startKey() gives it

    mutable std::mutex runningMutex_;  // guards running_
    std::vector<LiveRun> running_;     // set by look()

    const std::chrono::milliseconds poll_;
    std::mutex mutex_;  // guards stopping_ and lookAsked_
    std::condition_variable changed_;
    bool stopping_ = false;
    bool lookAsked_ = false;
    std::thread thread_;  // started last, joined first
};

}  // namespace talvane
