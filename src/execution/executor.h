#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "core/result.h"
#include "core/texts.h"
#include "execution/command.h"
#include "execution/execution_events.h"
#include "execution/execution_records.h"
#include "execution/process.h"
#include "execution/run_history_writer.h"
#include "execution/run_input.h"
#include "execution/run_lock.h"
#include "execution/run_table.h"
#include "execution/terminal.h"

namespace talvane {

// The moment an ExecuteEntry call began: the run's start time as text (the
// entry's click is recorded with it) and the clock its duration counts from.
struct RunStart {
    std::string startedAt;
    std::chrono::steady_clock::time_point clock;

    static RunStart now();
};

// Runs catalogue entries: background runs with live output and a run table,
// Terminal runs, stops. All methods are safe to call concurrently from many
// threads; execute keeps its thread for the whole run.
//
// The caller reads the entry and records its click; an ExecuteEntry call is
// one of execute, entryUnreadable or clickNotRecorded, each of which ends with
// the finished event, the history record (once the entry was read) and the
// completion callback.
class Executor {
public:
    // The results' message texts.
    static constexpr std::string_view kSucceeded = texts::kRunSucceeded;
    static constexpr std::string_view kFailed = texts::kRunFailed;
    static constexpr std::string_view kClickNotRecorded = texts::kClickNotRecorded;
    static constexpr std::string_view kCannotStart = texts::kCannotStart;
    static constexpr std::string_view kTerminalFailed = texts::kTerminalFailed;
    static constexpr std::string_view kStartedInTerminal = texts::kStartedInTerminal;
    static constexpr std::string_view kStopped = texts::kRunStopped;
    // Failure texts.
    static constexpr std::string_view kNoTerminal = texts::kNoTerminal;
    static constexpr std::string_view kNotRunning = texts::kNotRunning;
    static constexpr std::string_view kStopFailed = texts::kStopFailed;
    static constexpr std::string_view kNotStartedYet = texts::kNotStartedYet;
    static constexpr std::string_view kExitWaitTimedOut = texts::kExitWaitTimedOut;
    static constexpr std::string_view kAlreadyRunning = texts::kAlreadyRunning;
    static constexpr std::string_view kQuitting = texts::kQuitting;
    static constexpr std::string_view kEntryMissing = texts::kEntryMissing;
    static constexpr std::string_view kGroupNotProved = texts::kGroupNotProved;

    // Called at the end of every execute call except a successful Terminal
    // launch, with the entry's name (empty when it was not read) and the
    // result; the completion notifier goes here.
    using CompletionCallback =
        std::function<void(const std::string& entryName, const ExecutionResult& result)>;

    // emit and onCompletion may be empty (then no events / no callback). They
    // are called from any thread, without a lock held, and must not call back
    // into the executor. The terminal launcher is the platform's.
    explicit Executor(Catalog& catalog, ExecutionEventEmitter emit = {},
                      CompletionCallback onCompletion = {});
    // Stops every run and waits for every call in progress to return.
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Replaces the terminal launcher; call before the first execute.
    void setTerminalLauncher(std::unique_ptr<TerminalLauncher> launcher);

    // Keeps one run per entry across processes too: every background run
    // holds its entry's lock in folder (see RunLocks), and stop reaches runs
    // that other processes started. Call before the first execute; without
    // it only this executor's runs count.
    void setRunLockFolder(const std::string& folder);
    // The locks, when a folder was set.
    const RunLocks* runLocks() const { return locks_ ? &*locks_ : nullptr; }
    // True while this executor has a run of the entry.
    bool hasRun(std::int64_t id) const;
    // The entries this executor has runs of, in no particular order.
    std::vector<std::int64_t> runningIds() const { return runs_.ids(); }

    // How much of each run's latest output the live runs keep, in UTF-16
    // code units (LiveOutput; 0, the default, keeps none). Call before the
    // first execute.
    void setLiveOutputUnits(std::size_t units);
    // This executor's background runs in progress, each with its latest
    // output and the position where that ends (ExecutionEvent::outputEnd).
    std::vector<LiveRun> liveRuns() const;

    // ExecuteEntry of an entry that was read and whose click was recorded at
    // start.startedAt: one run up to its result, with the input's values and
    // variables. Every secret of the input is masked in the run's output
    // events, its result, its history record and its notification. Never
    // fails: every failure is folded into the result.
    ExecutionResult execute(const Entry& entry, const RunStart& start, const RunInput& input = {});
    // ExecuteEntry of an entry that could not be read: failed with kFailed
    // and the reading's error; no entry name, no history record.
    ExecutionResult entryUnreadable(std::int64_t id, const Error& error, const RunStart& start);
    // ExecuteEntry of an entry whose click could not be recorded: failed with
    // kClickNotRecorded and the recording's error.
    ExecutionResult clickNotRecorded(const Entry& entry, const Error& error, const RunStart& start);

    // StopEntry: SIGTERM to the run's process group, SIGKILL 1.5 s later if
    // it has not ended; returns when the run has left the table (at most
    // about 3 s). A run of another process (its lock held) is stopped the
    // same way, through the group its lock names, and is done when its lock
    // is free; when that group cannot be shown to be still the run's (its
    // leader gone or another process, a lock of an older version), nothing
    // is signalled and the stop fails with "终止进程失败: " + kGroupNotProved.
    // Fails with "该入口当前没有运行中的进程" or "终止进程失败: …".
    Status stop(std::int64_t id);

    // stop of this executor's own run only (never one of another process).
    Status stopOwn(std::int64_t id);

    // Stops every run in the table, all at once; failures ignored. Returns
    // when each stop has returned.
    void stopAll();

    // The end of the executor's work, before its catalogue closes: from now
    // on every start is refused (kCannotStart, with kQuitting as its error,
    // and no history record); every run is stopped as stop does, and close
    // returns once every call in progress has returned and every run's
    // history record is written. Runs of other processes are left alone.
    void close();

    // Holds the entries' runs off while the entries are deleted. Until the
    // hold goes, a start of one of them is answered as of an entry that does
    // not exist (kFailed, kEntryMissing; no history record). Every run of
    // them, here or in another process, is stopped as stop does (its whole
    // process group); holdRuns returns once each has ended and its history
    // record is written: here, once its call has returned and the writer has
    // flushed; for another process's run, once its record (known by its
    // start time) is in the catalogue, or kElsewhereRecordWait after its
    // lock was freed (its starter may have died without writing one). Fails
    // with stop's error when a run cannot be stopped; the hold is then let
    // go at once and the caller must not delete.
    class RunHold {
    public:
        RunHold(RunHold&& other) noexcept;
        RunHold& operator=(RunHold&&) = delete;
        RunHold(const RunHold&) = delete;
        RunHold& operator=(const RunHold&) = delete;
        ~RunHold();

    private:
        friend class Executor;
        RunHold(Executor& executor, std::vector<std::int64_t> ids);
        Executor* executor_;
        std::vector<std::int64_t> ids_;
    };
    Result<RunHold> holdRuns(std::vector<std::int64_t> ids);

    // Returns once the history records of every run that has ended so far
    // are written (or their writes have failed).
    void flushHistory();

    // How long a run's output streams may stay open once its process and
    // every other member of its process group have ended (held by a
    // descendant that left the group); then they go to the drainer.
    static constexpr std::chrono::milliseconds kDrainGrace{2000};
    // Wait after SIGTERM, and again after SIGKILL.
    static constexpr std::chrono::milliseconds kStopWait{1500};
    // How often the lock of a run stopped in another process is looked at,
    // and the catalogue for that run's record.
    static constexpr std::chrono::milliseconds kStopPoll{50};
    // How long holdRuns looks for the record of a run another process
    // stopped, once its lock is free.
    static constexpr std::chrono::milliseconds kElsewhereRecordWait{2000};
    // How often close and holdRuns stop again a run that was starting while
    // they stopped the others, until every call has returned.
    static constexpr std::chrono::milliseconds kSettlePoll{200};

private:
    // A failed result of an ExecuteEntry call that began at start.
    static ExecutionResult failedResult(std::int64_t id, const RunStart& start);
    // Steps of execute up to the closing steps; fills result.
    void run(const Entry& entry, const RunInput& input, ExecutionResult& result);
    // The closing steps of every ExecuteEntry call: secrets masked, end time
    // and duration, history record (when name is not empty), finished event,
    // completion.
    ExecutionResult finish(ExecutionResult result, const RunStart& start, const std::string& name,
                           bool showTerminal, const RunInput& input = {}, bool record = true);
    void runInBackground(std::int64_t id, const std::string& name, const PreparedCommand& command,
                         const RunInput& input, ExecutionResult& result);
    Result<std::shared_ptr<RunningExecution>> startExecution(std::int64_t id, RunInfo info,
                                                             const PreparedCommand& command,
                                                             std::optional<ChildProcess>& child,
                                                             std::optional<RunLock>& lock);
    Status terminateCommand(RunningExecution& run);
    // The steps of stop once the run was marked.
    Status stopRun(std::int64_t id, RunningExecution& run);
    // stop of a run another process started (its lock held).
    Status stopElsewhere(std::int64_t id);
    void emitEvent(const ExecutionEvent& event) const;
    // stop for each of the ids, all at once; failures ignored except that
    // the first one other than "not running" is answered.
    Status stopEach(const std::vector<std::int64_t>& ids);
    // Waits until no call of the ids (every call, when ids is null) is in
    // progress, or the limit passes; answers whether none is.
    bool waitForCalls(const std::vector<std::int64_t>* ids, std::chrono::milliseconds limit);
    // Looks for the record of the entry's run that started at startedAt
    // (stopped in another process) until it is there or the limit passes.
    void waitForRecord(std::int64_t id, const std::string& startedAt,
                       std::chrono::milliseconds limit);

    // Counts calls in progress so that destruction waits for them.
    class CallScope;
    // CallScope for a call that runs an entry, admitted unless the executor
    // is closing or the entry's runs are held.
    class EntryCallScope;

    Catalog& catalog_;
    const ExecutionEventEmitter emit_;
    const CompletionCallback onCompletion_;
    std::unique_ptr<TerminalLauncher> terminal_;
    RunTable runs_;
    std::size_t liveOutputUnits_ = 0;
    std::optional<RunLocks> locks_;
    // Every call that read its entry leaves one record here when it ends.
    RunHistoryWriter history_;

    // callsMutex_ guards callsInFlight_, entryCalls_, held_ and closing_;
    // it is never held while a process is waited for or signalled, nor while
    // an event is emitted.
    std::mutex callsMutex_;
    std::condition_variable callsChanged_;
    int callsInFlight_ = 0;
    // Admitted calls in progress, by entry id (none: no key).
    std::map<std::int64_t, int> entryCalls_;
    // Holds on entries' runs (holdRuns), by entry id (none: no key).
    std::map<std::int64_t, int> held_;
    bool closing_ = false;
};

}  // namespace talvane
