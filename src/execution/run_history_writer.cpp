/*
 * Moves run records from callers to a single background thread that stores them in the catalogue.
 * record() appends to a bounded queue, loop() takes from its front, and flush() compares two
 * running totals to learn when earlier records are settled. One mutex guards that state, and one
 * condition variable wakes both the loop and flushing callers.
 */
#include "execution/run_history_writer.h"

#include <utility>

#include "core/log.h"
#include "core/texts.h"

namespace talvane {

RunHistoryWriter::RunHistoryWriter(Catalog& catalog)
    : catalog_(catalog), thread_([this] { loop(); }) {}

RunHistoryWriter::~RunHistoryWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RunHistoryWriter::record(RunRecord record) {
    bool dropped = false;
    {
        const std::lock_guard lock(mutex_);
        if (queue_.size() >= kMaxQueued) {
            queue_.pop_front();
            // A dropped record counts as settled; otherwise settled_ would stay behind queued_ and
            // a later flush() would never return.
            ++settled_;
            dropped = true;
        }
        queue_.push_back(std::move(record));
        ++queued_;
    }
    changed_.notify_all();
    if (dropped) logError(texts::kHistoryBacklogDropped);
}

void RunHistoryWriter::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    changed_.wait(lock, [&] { return settled_ >= target; });
}

void RunHistoryWriter::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything is written
        RunRecord next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        const Status written = catalog_.addRunRecord(next);
        if (!written) logError(std::string(texts::kHistoryWriteFailed) + written.error().message);
        lock.lock();
        ++settled_;
        changed_.notify_all();
    }
}

}  // namespace talvane
