/*
 * Runs entries and stops them again. execute counts itself in, run sends the command to a terminal
 * or on to runInBackground, which spawns the child and pumps its masked output, and finish records
 * and announces the result. Two pieces of state are shared between threads: the counters under
 * callsMutex_, which say what is in flight, held or closing, and the run table with the runs in
 * progress. Stopping looks in that table first and then, through the run locks, at other
 * processes. close and holdRuns both bar new calls first, then stop and wait in rounds until the
 * admitted calls are gone, and only then flush the history.
 */
#include "execution/executor.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <thread>
#include <utility>

#include "core/call_release.h"
#include "core/clock.h"
#include "core/text.h"
#include "execution/output_drainer.h"
#include "execution/output_pump.h"
#include "execution/secret_masker.h"
#include "execution/stream_writer.h"
#include "execution/tail_buffer.h"

namespace talvane {

// Counts a call for as long as the object lives, so that the destructor and close wait for it. It
// admits calls even while closing, because stopAll goes through stop and must still work then.
class Executor::CallScope {
public:
    explicit CallScope(Executor& executor) : executor_(executor) {
        const std::lock_guard lock(executor_.callsMutex_);
        ++executor_.callsInFlight_;
    }
    ~CallScope() {
        // Notified under the lock: once it is released the executor may be
        // destroyed.
        const std::lock_guard lock(executor_.callsMutex_);
        --executor_.callsInFlight_;
        executor_.callsChanged_.notify_all();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    Executor& executor_;
};

// Counts like CallScope and also per entry, which is what holdRuns waits on. Admission is decided
// under the lock that close and RunHold take too, so a call is either refused or already visible
// to whoever waits.
class Executor::EntryCallScope {
public:
    EntryCallScope(Executor& executor, std::int64_t id) : executor_(executor), id_(id) {
        const std::lock_guard lock(executor_.callsMutex_);
        // Refused calls are counted as well: they still pass through finish, which uses the
        // executor's members.
        ++executor_.callsInFlight_;
        closing_ = executor_.closing_;
        admitted_ = !closing_ && !executor_.held_.contains(id_);
        if (admitted_) ++executor_.entryCalls_[id_];
    }
    ~EntryCallScope() {
        // As CallScope: notified under the lock.
        const std::lock_guard lock(executor_.callsMutex_);
        --executor_.callsInFlight_;
        // The key has to go at zero, because waitForCalls tests only whether the entry is present.
        // A refused call never added to the count, so it takes nothing off.
        if (admitted_ && --executor_.entryCalls_[id_] == 0) executor_.entryCalls_.erase(id_);
        executor_.callsChanged_.notify_all();
    }
    EntryCallScope(const EntryCallScope&) = delete;
    EntryCallScope& operator=(const EntryCallScope&) = delete;

    bool admitted() const { return admitted_; }
    // Not admitted because the executor closes (else: the entry is held).
    bool closing() const { return closing_; }

private:
    Executor& executor_;
    const std::int64_t id_;
    bool admitted_ = false;
    bool closing_ = false;
};

namespace {

// The newest records of an entry searched for one run's record.
constexpr std::int64_t kRecordsSearched = 10;

// Takes a started run out of the table on every way out of its call.
class FinishOnExit {
public:
    FinishOnExit(RunTable& table, std::int64_t id, std::shared_ptr<RunningExecution> run)
        : table_(table), id_(id), run_(std::move(run)) {}
    ~FinishOnExit() { table_.finish(id_, run_); }
    FinishOnExit(const FinishOnExit&) = delete;
    FinishOnExit& operator=(const FinishOnExit&) = delete;

private:
    RunTable& table_;
    std::int64_t id_;
    // Shared ownership matters: a thread in terminateCommand may still be waiting on this run
    // after it has left the table.
    std::shared_ptr<RunningExecution> run_;
};

int exitCodeOf(const ExitReport& report) {
    // For a run ended by a signal, status is the signal number and no exit code: SIGKILL gives 9
    // there and -1 here, and runInBackground keeps the 9 in result.signal.
    return report.kind == ExitReport::Kind::Exited ? report.status : -1;
}

// Output and error are stored as they come, so finish must have masked the result before. The
// result's message and signal are not carried over.
RunRecord historyRecord(const std::string& name, const ExecutionResult& result,
                        const ParameterValues& parameters, RunOrigin origin) {
    RunRecord record;
    record.parameters = parameters;
    record.origin = origin;
    record.entryId = result.entryId;
    record.entryName = name;
    record.status = result.status;
    record.exitCode = result.exitCode;
    record.error = result.error;
    record.output = result.output;
    record.startedAt = result.startedAt;
    record.endedAt = result.endedAt;
    record.durationMs = result.durationMs;
    return record;
}

}  // namespace

Executor::Executor(Catalog& catalog, ExecutionEventEmitter emit, CompletionCallback onCompletion)
    : catalog_(catalog),
      emit_(std::move(emit)),
      onCompletion_(std::move(onCompletion)),
      terminal_(makeDefaultTerminalLauncher()),
      history_(catalog) {}

Executor::~Executor() {
    stopAll();
    // Signalling the runs is not enough: their calls still use the history writer, emitter and
    // table afterwards, so destruction waits until the last scope has counted itself out. No new
    // call may begin by then.
    std::unique_lock lock(callsMutex_);
    callsChanged_.wait(lock, [this] { return callsInFlight_ == 0; });
}

// This setter and the two below take no lock, so they belong before the first run.
void Executor::setTerminalLauncher(std::unique_ptr<TerminalLauncher> launcher) {
    terminal_ = std::move(launcher);
}

void Executor::setRunLockFolder(const std::string& folder) {
    // Until this is called locks_ is empty: runs of other processes are then neither refused nor
    // found by stop.
    locks_.emplace(folder);
}

void Executor::setLiveOutputUnits(std::size_t units) {
    liveOutputUnits_ = units;
}

std::vector<LiveRun> Executor::liveRuns() const {
    return runs_.live();
}

bool Executor::hasRun(std::int64_t id) const {
    // Works on a snapshot of the ids, so the answer can be out of date as soon as it is returned;
    // holdRuns asks again in every round.
    const std::vector<std::int64_t> ids = runs_.ids();
    return std::ranges::find(ids, id) != ids.end();
}

void Executor::emitEvent(const ExecutionEvent& event) const {
    if (!emit_) return;
    try {
        emit_(event);
    } catch (...) {
        // An event that cannot be delivered changes nothing in the run.
    }
}

RunStart RunStart::now() {
    // The wall clock time is shown and recorded, the steady one measures the duration, so a system
    // clock set during the run does not distort durationMs.
    return {formatTimestamp(std::chrono::system_clock::now()), std::chrono::steady_clock::now()};
}

ExecutionResult Executor::failedResult(std::int64_t id, const RunStart& start) {
    ExecutionResult result;
    result.entryId = id;
    // Failure is the starting point, so a path that returns early needs to fill in only its texts;
    // success has to be set explicitly.
    result.status = RunStatus::Failed;
    result.exitCode = -1;
    result.startedAt = start.startedAt;
    return result;
}

ExecutionResult Executor::entryUnreadable(std::int64_t id, const Error& error,
                                          const RunStart& start) {
    const CallScope scope(*this);
    ExecutionResult result = failedResult(id, start);
    result.message = kFailed;
    result.error = error.message;
    // There is no entry to take a name from, and the empty name keeps finish from writing a
    // history record. The event and the callback still go out.
    return finish(std::move(result), start, std::string(), false);
}

ExecutionResult Executor::clickNotRecorded(const Entry& entry, const Error& error,
                                           const RunStart& start) {
    const EntryCallScope scope(*this, entry.id);
    ExecutionResult result = failedResult(entry.id, start);
    result.message = kClickNotRecorded;
    result.error = error.message;
    // Closing or being deleted: the catalogue may not take the record.
    return finish(std::move(result), start, entry.name, entry.showTerminal, {}, scope.admitted());
}

ExecutionResult Executor::execute(const Entry& entry, const RunStart& start,
                                  const RunInput& input) {
    // Counted until the result (and its history record) is handed on.
    const EntryCallScope scope(*this, entry.id);
    ExecutionResult result = failedResult(entry.id, start);
    if (!scope.admitted()) {
        result.message = scope.closing() ? kCannotStart : kFailed;
        result.error = scope.closing() ? kQuitting : kEntryMissing;
        return finish(std::move(result), start, entry.name, entry.showTerminal, input, false);
    }
    try {
        run(entry, input, result);
    } catch (const std::exception& e) {
        // run may have filled in part of the result before it threw, so status and texts are set
        // again. Unwinding has already taken the run out of the table.
        result.status = RunStatus::Failed;
        result.message = kFailed;
        result.error = e.what();
    }
    return finish(std::move(result), start, entry.name, entry.showTerminal, input);
}

ExecutionResult Executor::finish(ExecutionResult result, const RunStart& start,
                                 const std::string& name, bool showTerminal, const RunInput& input,
                                 bool record) {
    if (!input.secrets.empty()) {
        // The streams were masked while being read, but error texts, for example from a failed
        // start, come past a masker only here. It must happen before the record, event and
        // callback below.
        const SecretMasker masker(input.secrets);
        result.output = masker.maskAll(result.output);
        result.error = masker.maskAll(result.error);
        result.message = masker.maskAll(result.message);
    }
    result.endedAt = formatTimestamp(std::chrono::system_clock::now());
    result.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start.clock)
                            .count();
    // Queued before the finished event goes out, so a history read made on
    // that event finds the run (reads flush the writer first).
    if (record && !name.empty()) {
        history_.record(historyRecord(name, result, input.recorded, input.origin));
    }
    emitEvent(finishedEvent(name, result));
    // With a terminal, success only means that the window was opened, so no completion is reported
    // for it. A failed launch is reported like any other failure.
    if (onCompletion_ && !(showTerminal && result.status == RunStatus::Success)) {
        try {
            onCompletion_(name, result);
        } catch (...) {
            // A notification that fails changes nothing in the result.
        }
    }
    return result;
}

void Executor::run(const Entry& entry, const RunInput& input, ExecutionResult& result) {
    const std::int64_t id = entry.id;
    const std::string& name = entry.name;
    // Sent before the command is prepared, so an entry that cannot be prepared still gives a
    // started event followed by a finished one.
    emitEvent(startedEvent(id, name, result.startedAt));

    auto command = prepareCommand(entry, input);
    if (!command) {
        result.error = command.error().message;
        result.message = kCannotStart;
        return;
    }

    if (entry.showTerminal) {
        command->title = name;
        // The launcher pointer may be null, which is reported as a failure instead of being
        // called.
        const Status launched =
            terminal_ ? terminal_->launch(*command) : Status(fail(ErrorKind::System, kNoTerminal));
        if (!launched) {
            result.error = launched.error().message;
            result.message = kTerminalFailed;
            return;
        }
        emitEvent(terminalNoticeEvent(id, name));
        // The command's own end is not followed in a terminal: exit code 0 stands for the launch
        // alone.
        result.status = RunStatus::Success;
        result.exitCode = 0;
        result.message = kStartedInTerminal;
        return;
    }
    runInBackground(id, name, *command, input, result);
}

void Executor::runInBackground(std::int64_t id, const std::string& name,
                               const PreparedCommand& command, const RunInput& input,
                               ExecutionResult& result) {
    // Both writers share this buffer, so the kept output has stdout and stderr in the order they
    // were written.
    TailBuffer tail;
    ExecutionEventEmitter sink;
    // Goes through emitEvent so that an emitter that throws cannot break off the pumping. Without
    // an emitter the sink stays empty.
    if (emit_) sink = [this](const ExecutionEvent& event) { emitEvent(event); };

    // Declared before the guard: the run leaves the table first, then the
    // child is reaped when `child` goes away, then the lock is let go.
    std::optional<RunLock> lock;
    std::optional<ChildProcess> child;
    auto run =
        startExecution(id, RunInfo{name, result.startedAt, liveOutputUnits_}, command, child, lock);
    if (!run) {
        result.error = run.error().message;
        result.message = kCannotStart;
        // Meeting a run already going on makes a scheduled start Skipped; from any other origin
        // the same refusal stays Failed, with the error text.
        if (run.error().kind == ErrorKind::AlreadyRunning && input.origin == RunOrigin::Schedule) {
            result.status = RunStatus::Skipped;
            result.message = kAlreadyRunning;
        }
        return;
    }
    const FinishOnExit finish(runs_, id, *run);
    ExecutionStreamWriter out(id, name, "stdout", tail, sink, &(*run)->output());
    ExecutionStreamWriter err(id, name, "stderr", tail, sink, &(*run)->output());
    // The run holds its place in the table: a caller waiting to start its
    // next call may go on.
    releaseCurrentCall();

    PumpLimits limits;
    limits.drainGrace = kDrainGrace;
    limits.followProcessGroup = true;
    // Each stream masked on its own, before anything of it is shown or kept.
    SecretMasker maskOut(input.secrets);
    SecretMasker maskErr(input.secrets);
    // The returned sinks hold references, so writers and maskers must outlive the pump. Without
    // secrets a chunk goes to the writer directly.
    const auto sinkFor = [](ExecutionStreamWriter& writer, SecretMasker& masker) -> ChunkSink {
        if (masker.empty()) return [&writer](std::string_view chunk) { writer.write(chunk); };
        return [&writer, &masker](std::string_view chunk) {
            const std::string masked = masker.write(chunk);
            if (!masked.empty()) writer.write(masked);
        };
    };
    PumpOutcome outcome =
        pumpChildOutput(*child, sinkFor(out, maskOut), sinkFor(err, maskErr), limits);
    // A masker can hold back the end of a stream, as a secret may be split between two reads. That
    // rest has to reach the writers before they are flushed.
    for (auto [writer, masker] : {std::pair{&out, &maskOut}, std::pair{&err, &maskErr}}) {
        if (const std::string rest = masker->finish(); !rest.empty()) writer->write(rest);
    }
    out.flush();
    err.flush();
    // A descendant that left the group still writes: keep it alive.
    for (UniqueFd& stream : outcome.openStreams)
        (void)sharedOutputDrainer().adopt(std::move(stream));
    // The pump may already have collected the child's exit; wait is called only when it has not.
    const ExitReport report = outcome.exit ? *outcome.exit : child->wait();

    result.output = std::string(trimSpace(tail.str()));
    if (report.kind == ExitReport::Kind::Signaled) result.signal = report.status;
    // Asked to stop here, or by another process through the lock.
    if ((*run)->wasStopRequested() || (lock && lock->stopRequested())) {
        // Tested before success, so a command that catches SIGTERM and ends normally still counts
        // as stopped.
        result.status = RunStatus::Stopped;
        result.message = kStopped;
        // A stopped run never reports 0: exit 0 becomes -1, exit 143 stays 143, and an end by
        // signal gives -1.
        result.exitCode = report.success() ? -1 : exitCodeOf(report);
    } else if (!report.success()) {
        result.error = report.text();
        result.message = kFailed;
        result.exitCode = exitCodeOf(report);
    } else {
        result.status = RunStatus::Success;
        result.exitCode = 0;
        result.message = kSucceeded;
    }
}

Result<std::shared_ptr<RunningExecution>> Executor::startExecution(
    std::int64_t id, RunInfo info, const PreparedCommand& command,
    std::optional<ChildProcess>& child, std::optional<RunLock>& lock) {
    // Copied because info is moved into the table below, while the callback still needs the time
    // for the lock.
    const std::string startedAt = info.startedAt;
    SpawnOptions options;
    options.program = command.program;
    options.argv = command.args;
    options.workingDirectory = command.workingDirectory;
    options.environment = command.environment;
    // Only the pid goes back through the table. The child and the lock are put into the caller's
    // optionals, because they have to live as long as the run does.
    return runs_.start(id, std::move(info), [&]() -> Result<pid_t> {
        // The lock first: a run going on elsewhere refuses the start before
        // anything else is said about it.
        if (locks_) {
            auto taken = locks_->acquire(id);
            if (!taken) return fail(taken.error());
            lock.emplace(std::move(*taken));
            // The child keeps the lock's descriptor open too, so the lock stays taken while the
            // child lives, even if this process dies first.
            options.inheritFd = lock->fd();
        }
        if (command.startFailure) return fail(*command.startFailure);
        auto spawned = ChildProcess::spawn(options);
        if (!spawned) return fail(spawned.error());
        child.emplace(std::move(*spawned));
        // Lets other processes find the group to signal; the child's pid serves as its group id. A
        // failure here does not end the run, which then merely cannot be stopped from elsewhere.
        if (lock) (void)lock->setProcessGroup(child->pid(), startedAt);
        return child->pid();
    });
}

Status Executor::stop(std::int64_t id) {
    const CallScope scope(*this);
    // Marks the run before any signal is sent. runInBackground reads the mark once the child has
    // ended; without it the run would be recorded as failed.
    const std::shared_ptr<RunningExecution> run = runs_.requestStop(id);
    if (!run) return stopElsewhere(id);
    return stopRun(id, *run);
}

Status Executor::stopOwn(std::int64_t id) {
    const CallScope scope(*this);
    const std::shared_ptr<RunningExecution> run = runs_.requestStop(id);
    if (!run) return fail(ErrorKind::NotFound, kNotRunning);
    return stopRun(id, *run);
}

Status Executor::stopRun(std::int64_t id, RunningExecution& run) {
    emitEvent(stopNoticeEvent(id));
    if (Status stopped = terminateCommand(run); !stopped) {
        return failWrapped(kStopFailed, stopped.error());
    }
    return ok();
}

Status Executor::terminateCommand(RunningExecution& run) {
    // To the system's kill call, 0 stands for the caller's own process group, so a run without a
    // pid must not get as far as the signal.
    if (run.pid() <= 0) return fail(ErrorKind::NotFound, kNotStartedYet);
    if (Status sent = signalProcessGroup(run.pid(), SIGTERM); !sent) return sent;
    // SIGTERM gives the command a chance to end by itself. Each signal gets the full kStopWait, so
    // the call can take about twice that long.
    if (run.done().waitFor(kStopWait)) return ok();
    if (Status sent = signalProcessGroup(run.pid(), SIGKILL); !sent) return sent;
    if (run.done().waitFor(kStopWait)) return ok();
    return fail(ErrorKind::System, kExitWaitTimedOut);
}

Status Executor::stopElsewhere(std::int64_t id) {
    if (!locks_) return fail(ErrorKind::NotFound, kNotRunning);
    const auto holder = locks_->holder(id);
    if (!holder) return fail(ErrorKind::NotFound, kNotRunning);
    if (holder->processGroup <= 0) return fail(ErrorKind::NotFound, kNotStartedYet);
    // Only a group shown to be the run's is signalled, each time: the lock
    // can outlive the run's group (kept by a process that left it, after its
    // starter died) and the group's id can be another program's by then.
    // The leader's start time, with the id, names the run's leader.
    const auto signalRun = [&](int signal) -> Status {
        if (!holder->leaderStart)
            return failWrapped(kStopFailed, Error(ErrorKind::System, kGroupNotProved));
        // Two negatives are kept apart: an error means the signal could not be sent, false that
        // the group was not shown to be led by the recorded process.
        auto sent = signalProcessGroupLedBy(holder->processGroup, *holder->leaderStart, signal);
        if (!sent) return failWrapped(kStopFailed, sent.error());
        if (!*sent) return failWrapped(kStopFailed, Error(ErrorKind::System, kGroupNotProved));
        return ok();
    };
    // Signal 0 checks without delivering anything. It comes first so that a group that is not
    // proved gets neither a stop request nor a notice.
    if (Status proved = signalRun(0); !proved) return proved;
    // Told first, so that its starter records it as stopped.
    (void)locks_->requestStop(id);
    emitEvent(stopNoticeEvent(id));
    const auto freed = [&](std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto now = locks_->holder(id);
            // A different group means that the run asked about has ended and a later one holds the
            // lock now.
            if (!now || now->processGroup != holder->processGroup) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(kStopPoll);
        }
    };
    // The same two steps as terminateCommand, with the group proved again before each signal and
    // the lock watched instead of done().
    for (const int signal : {SIGTERM, SIGKILL}) {
        if (Status sent = signalRun(signal); !sent) return sent;
        if (freed(kStopWait)) return ok();
    }
    return failWrapped(kStopFailed, Error(ErrorKind::System, kExitWaitTimedOut));
}

// Failures are dropped: close repeats the call until nothing is in flight, and the destructor
// waits for the calls in any case.
void Executor::stopAll() {
    (void)stopEach(runs_.ids());
}

Status Executor::stopEach(const std::vector<std::int64_t>& ids) {
    // All at once: a run that ignores SIGTERM holds up none of the others.
    std::vector<Status> stopped(ids.size(), ok());
    {
        // The threads join at the end of this block, so all results are written before the loop
        // below reads them.
        std::vector<std::jthread> stops;
        stops.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // i is captured by value because the loop changes it. Each thread writes only its own
            // element of a vector that no longer grows, so no lock is needed.
            stops.emplace_back([this, &ids, &stopped, i] { stopped[i] = stop(ids[i]); });
        }
    }
    for (const Status& status : stopped) {
        // NotFound is no failure here: the run may have ended between the listing of its id and
        // the stop. The first other error, in the order of ids, is returned.
        if (!status && status.error().kind != ErrorKind::NotFound) return status;
    }
    return ok();
}

bool Executor::waitForCalls(const std::vector<std::int64_t>* ids, std::chrono::milliseconds limit) {
    std::unique_lock lock(callsMutex_);
    return callsChanged_.wait_for(lock, limit, [&] {
        // No list means every call, stops included; a list means only the admitted calls of those
        // entries, and an empty list is satisfied at once. The result is false when the limit
        // passes first.
        if (ids == nullptr) return callsInFlight_ == 0;
        return std::ranges::none_of(*ids,
                                    [&](std::int64_t id) { return entryCalls_.contains(id); });
    });
}

void Executor::close() {
    {
        const std::lock_guard lock(callsMutex_);
        // Set under the lock that EntryCallScope takes, so the calls left to wait for are just
        // those admitted earlier.
        closing_ = true;
    }
    // A call admitted just before may not have its run in the table yet:
    // stopped at the next round.
    do {
        stopAll();
    } while (!waitForCalls(nullptr, kSettlePoll));
    // Comes last because a call queues its record before its scope ends: with none in flight, the
    // queue is complete.
    flushHistory();
}

Executor::RunHold::RunHold(Executor& executor, std::vector<std::int64_t> ids)
    : executor_(&executor), ids_(std::move(ids)) {
    const std::lock_guard lock(executor_->callsMutex_);
    // Counted and not just marked, so two holds on the same entry can overlap and it stays barred
    // until both are gone. An id listed twice is added and taken off twice.
    for (const std::int64_t id : ids_) ++executor_->held_[id];
}

Executor::RunHold::RunHold(RunHold&& other) noexcept
    : executor_(std::exchange(other.executor_, nullptr)), ids_(std::move(other.ids_)) {}

Executor::RunHold::~RunHold() {
    if (executor_ == nullptr) return;
    const std::lock_guard lock(executor_->callsMutex_);
    for (const std::int64_t id : ids_) {
        if (--executor_->held_[id] == 0) executor_->held_.erase(id);
    }
}

Result<Executor::RunHold> Executor::holdRuns(std::vector<std::int64_t> ids) {
    // Made before anything is stopped, so no new call for these entries can slip in. If the method
    // fails further down, its destructor makes them runnable again.
    RunHold hold(*this, std::move(ids));
    const std::vector<std::int64_t>& held = hold.ids_;
    // The runs other processes started, by their start time: their starters
    // write their records after their locks are free.
    std::vector<std::pair<std::int64_t, std::string>> elsewhere;
    if (locks_) {
        for (const std::int64_t id : held) {
            // A run of this process needs no such wait: its record goes through the history writer
            // flushed below.
            if (hasRun(id)) continue;
            if (auto holder = locks_->holder(id); holder && holder->processGroup > 0) {
                elsewhere.emplace_back(id, holder->startedAt);
            }
        }
    }
    // A call admitted before the hold may not have its run in the table
    // yet: stopped at the next round.
    for (;;) {
        std::vector<std::int64_t> running;
        for (const std::int64_t id : held) {
            if (hasRun(id) || (locks_ && locks_->holder(id))) running.push_back(id);
        }
        if (Status stopped = stopEach(running); !stopped) return fail(stopped.error());
        // Serves as the pause between rounds too. It sees only this process's calls; runs
        // elsewhere are covered by stopEach, which returns their failure.
        if (waitForCalls(&held, kSettlePoll)) break;
    }
    // The own records are written first, then those of other processes are awaited. One that does
    // not appear in time is no failure.
    flushHistory();
    for (const auto& [id, startedAt] : elsewhere)
        waitForRecord(id, startedAt, kElsewhereRecordWait);
    // Moves the hold out with its counts, so the entries stay barred until the caller lets it go.
    return hold;
}

void Executor::waitForRecord(std::int64_t id, const std::string& startedAt,
                             std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A history that cannot be read counts as "not there yet" and is tried again until the
        // limit.
        if (auto records = catalog_.runHistory(id, kRecordsSearched)) {
            // Comparing the texts works because startExecution gives the lock the same startedAt
            // that ends up in the run's record.
            if (std::ranges::any_of(*records,
                                    [&](const RunRecord& r) { return r.startedAt == startedAt; })) {
                return;
            }
        }
        // Checked after the search, so even a limit of zero looks once.
        if (std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(kStopPoll);
    }
}

void Executor::flushHistory() {
    history_.flush();
}

}  // namespace talvane
