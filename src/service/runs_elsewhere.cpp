#include "service/runs_elsewhere.h"

#include <unistd.h>

#include <set>

#include "core/clock.h"
#include "core/texts.h"

namespace talvane {

RunsElsewhereWatcher::RunsElsewhereWatcher(Catalog& catalog, Executor& executor,
                                           ExecutionEventEmitter emit)
    : catalog_(catalog), executor_(executor), emit_(std::move(emit)) {
    thread_ = std::thread([this] { loop(); });
}

RunsElsewhereWatcher::~RunsElsewhereWatcher() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RunsElsewhereWatcher::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        try {
            look();
        } catch (...) {
            // A look that fails is made again at the next tick.
        }
        lock.lock();
        changed_.wait_for(lock, kPoll, [this] { return stopping_; });
    }
}

void RunsElsewhereWatcher::look() {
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
        if (it != seen_.end() && it->second.startedAt == holder.startedAt &&
            it->second.looksAfterEnd == 0)
            continue;
        if (it != seen_.end()) {
            // Ended and started again before its end was told.
            (void)tellEnd(id, it->second);
            seen_.erase(it);
        }
        auto entry = catalog_.getEntry(id);
        if (!entry) continue;
        Seen seen{entry->name, holder.startedAt, 0};
        if (emit_) emit_(startedEvent(id, seen.name, seen.startedAt));
        seen_.emplace(id, std::move(seen));
    }
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (running.contains(it->first)) {
            ++it;
            continue;
        }
        ++it->second.looksAfterEnd;
        it = tellEnd(it->first, it->second) ? seen_.erase(it) : std::next(it);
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

bool RunsElsewhereWatcher::tellEnd(std::int64_t entryId, Seen& seen) {
    // The other process writes the record just after its run ends; it is
    // known by its start time.
    auto records = catalog_.runHistory(entryId, kRecordsSearched);
    const RunRecord* found = nullptr;
    if (records && !seen.startedAt.empty()) {
        for (const RunRecord& record : *records) {
            if (record.startedAt == seen.startedAt) found = &record;
        }
    }
    if (found != nullptr) {
        const RunRecord& record = *found;
        ExecutionResult result;
        result.entryId = entryId;
        result.status = record.status;
        result.exitCode = record.exitCode;
        result.error = record.error;
        result.output = record.output;
        result.startedAt = record.startedAt;
        result.endedAt = record.endedAt;
        result.durationMs = record.durationMs;
        if (emit_) {
            if (!record.output.empty()) {
                emit_(outputEvent(entryId, record.entryName, "stdout", record.output));
            }
            emit_(finishedEvent(record.entryName, result));
        }
        return true;
    }
    if (seen.looksAfterEnd < kRecordLooks) return false;
    // No record: its starter ended without writing one.
    ExecutionResult result;
    result.entryId = entryId;
    result.status = RunStatus::Failed;
    result.exitCode = -1;
    result.endedAt = nowString();
    result.startedAt = seen.startedAt;
    if (emit_) emit_(finishedEvent(seen.name, result));
    return true;
}

}  // namespace talvane
