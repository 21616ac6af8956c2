#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "execution/execution_records.h"
#include "support/processes.h"

namespace talvane::testing {

// Records events from any thread.
class EventLog {
public:
    void add(const ExecutionEvent& event);
    std::vector<ExecutionEvent> events() const;
    std::vector<ExecutionEvent> eventsFor(std::int64_t entryId) const;
    // Concatenated text of the output events of one entry and stream.
    std::string text(std::int64_t entryId, const std::string& stream) const;
    // Waits until an output event of the entry contains `needle`.
    bool waitForText(std::int64_t entryId, const std::string& needle,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    std::function<void(const ExecutionEvent&)> emitter();

private:
    mutable std::mutex mutex_;  // guards events_
    mutable std::condition_variable added_;
    std::vector<ExecutionEvent> events_;
};

}  // namespace talvane::testing
