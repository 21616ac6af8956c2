/*
 * Collects events for tests that check what was emitted, possibly from other threads. The two
 * EventSink methods encode their event and pass it to record, which appends it under the mutex and
 * wakes waiters. Readers take the same mutex, and events are kept in order of arrival.
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "execution/event_json.h"
#include "execution/execution_records.h"
#include "ports/event_sink.h"

namespace talvane::testing {

// Records emitted events as (name, data JSON), encoded as they leave the
// process; waitFor blocks until `count` events have arrived.
class RecordingSink final : public EventSink {
public:
    void executionLog(const ExecutionEvent& event) override {
        record(kExecutionLogEvent, encodeEventJson(event));
    }
    void openLog(std::int64_t entryId) override {
        record(kExecutionOpenLogEvent, encodeOpenLogJson(entryId));
    }
    void record(const std::string& name, std::string dataJson) {
        {
            std::lock_guard lock(mutex_);
            events_.emplace_back(name, std::move(dataJson));
        }
        changed_.notify_all();
    }
    // Returns a copy, so the caller can inspect it while more events arrive.
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    template <typename Duration>
    bool waitFor(std::size_t count, Duration timeout) {
        std::unique_lock lock(mutex_);
        // The count covers everything recorded so far, so events that came before the call satisfy
        // it at once.
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    }

    // The text of one entry's output events on one stream, in order.
    std::string outputText(std::int64_t entryId, const std::string& stream) {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& [name, dataJson] : events_) {
            // Data that does not parse is skipped without throwing, and an event without an
            // entryId counts as -1.
            const auto data = nlohmann::json::parse(dataJson, nullptr, false);
            if (data.is_object() && data.value("entryId", std::int64_t{-1}) == entryId &&
                data.value("kind", "") == "output" && data.value("stream", "") == stream) {
                all += data.value("text", "");
            }
        }
        return all;
    }

private:
    std::mutex mutex_;  // guards events_
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace talvane::testing
