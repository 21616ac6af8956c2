#include "service/runs_elsewhere.h"

#include <unistd.h>

#include <set>

#include "core/clock.h"
#include "core/fields.h"
#include "core/texts.h"

namespace talvane {

namespace {

// A start time that compares as text in time order: the fraction of the
// second ("…:05.25Z", "…:05Z") written with nine digits.
std::string startKey(const std::string& timestamp) {
    if (!timestamp.ends_with('Z')) return timestamp;
    const std::string_view text(timestamp.data(), timestamp.size() - 1);
    const auto point = text.find('.');
    std::string key(text.substr(0, point));
    std::string fraction(point == std::string_view::npos ? "" : text.substr(point + 1));
    fraction.resize(9, '0');
    return key + "." + fraction;
}

ExecutionResult resultOf(const RunRecord& record) {
    ExecutionResult result;
    copySameFields(record, result);
    return result;
}

}  // namespace

RunsElsewhereWatcher::RunsElsewhereWatcher(Catalog& catalog, Executor& executor,
                                           ExecutionEventEmitter emit, Ended ended,
                                           std::chrono::milliseconds poll)
    : catalog_(catalog),
      executor_(executor),
      emit_(std::move(emit)),
      ended_(std::move(ended)),
      poll_(poll) {
    // Read here, before the thread starts, so that a run that ends right
    // after is among the records told.
    if (auto last = catalog_.lastRunRecordId()) lastRecordId_ = *last;
    thread_ = std::thread([this] { loop(); });
}

RunsElsewhereWatcher::~RunsElsewhereWatcher() {
    {
        // Set under the mutex, so the change cannot fall between the loop's check of stopping_ and
        // its wait, where the wake-up would be lost.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RunsElsewhereWatcher::lookNow() {
    {
        const std::lock_guard lock(mutex_);
        lookAsked_ = true;
    }
    changed_.notify_all();
}

void RunsElsewhereWatcher::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lookAsked_ = false;
        lock.unlock();
        try {
            look();
        } catch (...) {
            // A look that fails is made again at the next tick.
        }
        lock.lock();
        changed_.wait_for(lock, poll_, [this] { return stopping_ || lookAsked_; });
    }
}

void RunsElsewhereWatcher::look() {
    // The records first: a run that ended is told before a new run of the
    // same entry that the locks show.
    readRecords();
    const RunLocks* locks = executor_.runLocks();
    if (locks == nullptr) return;
    std::set<std::int64_t> running;
    for (const auto& [id, holder] : locks->held()) {
        // This process's own runs are told by its executor.
        if (holder.starter == ::getpid() || executor_.hasRun(id)) continue;
        running.insert(id);
        // Its start time is written just after its process started.
        if (holder.processGroup <= 0) continue;
        auto it = seen_.find(id);
        if (it != seen_.end() && it->second.startedAt == holder.startedAt) continue;
        // A run seen before has ended (its record may still come: it is told
        // by its start, if it is still the newest).
        if (it != seen_.end()) seen_.erase(it);
        if (!newest(id, holder.startedAt)) continue;
        auto entry = catalog_.getEntry(id);
        if (!entry) continue;
        Seen seen{entry->name, holder.startedAt, 0};
        if (emit_) emit_(startedEvent(id, seen.name, seen.startedAt));
        seen_.emplace(id, std::move(seen));
    }
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (running.contains(it->first) || ++it->second.looksAfterEnd < kRecordLooks) {
            ++it;
            continue;
        }
        // No record: its starter ended without writing one.
        ExecutionResult result;
        result.entryId = it->first;
        result.status = RunStatus::Failed;
        result.exitCode = -1;
        result.endedAt = nowString();
        result.startedAt = it->second.startedAt;
        tellEnd(it->second.name, result, "");
        it = seen_.erase(it);
    }
    std::vector<LiveRun> live;
    for (const auto& [id, seen] : seen_) {
        if (seen.looksAfterEnd > 0) continue;
        LiveRun& run = live.emplace_back();
        run.entryId = id;
        run.entryName = seen.name;
        run.startedAt = seen.startedAt;
        run.elsewhere = true;
    }
    const std::lock_guard lock(runningMutex_);
    running_ = std::move(live);
}

std::vector<LiveRun> RunsElsewhereWatcher::running() const {
    const std::lock_guard lock(runningMutex_);
    return running_;
}

void RunsElsewhereWatcher::readRecords() {
    if (!lastRecordId_) {
        // Not read at the start: from now on, then.
        if (auto last = catalog_.lastRunRecordId()) lastRecordId_ = *last;
        return;
    }
    auto found = catalog_.runRecordsOfOthersAfter(*lastRecordId_, kRecordsPerLook);
    if (!found) return;
    lastRecordId_ = found->lastId;
    for (const RunRecord& record : found->records) tellRecord(record);
}

void RunsElsewhereWatcher::tellRecord(const RunRecord& record) {
    const std::int64_t id = record.entryId;
    // A skipped start found the entry running: that run is the one told.
    if (record.status == RunStatus::Skipped) return;
    // This process runs the entry now: its card shows that run.
    if (executor_.hasRun(id)) return;
    const ExecutionResult result = resultOf(record);
    if (auto it = seen_.find(id); it != seen_.end() && it->second.startedAt == record.startedAt) {
        seen_.erase(it);
        tellEnd(record.entryName, result, record.output);
        return;
    }
    // A run that started later has been told: this record is in the
    // history, the page shows the later run.
    if (!newest(id, record.startedAt)) return;
    // It started and ended between two looks (or its lock was never seen).
    seen_.erase(id);
    if (emit_) emit_(startedEvent(id, record.entryName, record.startedAt));
    tellEnd(record.entryName, result, record.output);
}

void RunsElsewhereWatcher::tellEnd(const std::string& entryName, const ExecutionResult& result,
                                   const std::string& output) {
    if (emit_) {
        if (!output.empty()) emit_(outputEvent(result.entryId, entryName, "stdout", output));
        emit_(finishedEvent(entryName, result));
    }
    if (ended_) ended_(entryName, result);
}

bool RunsElsewhereWatcher::newest(std::int64_t entryId, const std::string& startedAt) {
    std::string key = startKey(startedAt);
    std::string& newest = newestStart_[entryId];
    if (key < newest) return false;
    newest = std::move(key);
    return true;
}

}  // namespace talvane
