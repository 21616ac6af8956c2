#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "catalog/catalog.h"
#include "catalog/records.h"

namespace talvane {

// Writes finished runs into the catalogue's run history on a thread of its
// own, so that a slow or locked database never holds up a run's result. A
// write that fails is logged and dropped; it never reaches the run.
class RunHistoryWriter {
public:
    // Records waiting beyond this are dropped oldest first (and logged).
    static constexpr std::size_t kMaxQueued = 256;

    explicit RunHistoryWriter(Catalog& catalog);
    // Writes every queued record, then stops the thread.
    ~RunHistoryWriter();
    RunHistoryWriter(const RunHistoryWriter&) = delete;
    RunHistoryWriter& operator=(const RunHistoryWriter&) = delete;

    // Queues a record; returns at once.
    void record(RunRecord record);
    // Returns once every record queued before the call has been written or
    // has failed to be.
    void flush();

private:
    void loop();

    Catalog& catalog_;
    std::mutex mutex_;  // guards queue_, queued_, settled_ and stopping_
    std::condition_variable changed_;
    std::deque<RunRecord> queue_;
    std::uint64_t queued_ = 0;   // records ever queued
    std::uint64_t settled_ = 0;  // records written, failed or dropped
    bool stopping_ = false;
    std::thread thread_;  // started last, joined first
};

}  // namespace talvane
