/*
 * Collects execution events from concurrent runs behind one mutex and lets a test block until the
 * output it needs has arrived.
 */
#include "exec_test_util.h"

namespace talvane::testing {

void EventLog::add(const ExecutionEvent& event) {
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    added_.notify_all();
}

std::vector<ExecutionEvent> EventLog::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

std::vector<ExecutionEvent> EventLog::eventsFor(std::int64_t entryId) const {
    const std::lock_guard lock(mutex_);
    std::vector<ExecutionEvent> out;
    for (const ExecutionEvent& event : events_) {
        if (event.entryId == entryId) out.push_back(event);
    }
    return out;
}

std::string EventLog::text(std::int64_t entryId, const std::string& stream) const {
    std::string text;
    for (const ExecutionEvent& event : eventsFor(entryId)) {
        if (event.kind == "output" && event.stream == stream) text += event.text;
    }
    return text;
}

bool EventLog::waitForText(std::int64_t entryId, const std::string& needle,
                           std::chrono::milliseconds limit) const {
    // Runs with mutex_ already held by wait_for, so it reads events_ directly; calling text() here
    // would lock the mutex twice. Chunks are joined first, so a needle split over two events is
    // found.
    const auto contains = [&] {
        std::string all;
        for (const ExecutionEvent& event : events_) {
            if (event.entryId == entryId && event.kind == "output") all += event.text;
        }
        return all.find(needle) != std::string::npos;
    };
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, limit, contains);
}

std::function<void(const ExecutionEvent&)> EventLog::emitter() {
    // Captures this: the log must outlive whoever holds the function.
    return [this](const ExecutionEvent& event) { add(event); };
}

}  // namespace talvane::testing
