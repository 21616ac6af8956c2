/*
 * Queues encoded events and hands them out as JSON arrays, one batch at a time, while a page is
 * ready. push() appends, takeBatch() cuts a batch from the front and marks it in flight, and
 * batchDone() clears that mark. push(), setReady() and batchDone() return true when the caller
 * must arrange for a takeBatch(). One mutex guards the state, and a push() that may wait blocks
 * until there is room or the queue closes.
 */
#include "shell/gtk/event_queue.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace talvane {

namespace {

// dataJson is pasted in unchanged, so it must already be JSON; name "a" with empty data gives
// {"name":"a","data":null}. Invalid UTF-8 in the name is replaced, where the default error handler
// would throw.
std::string encodeEvent(std::string_view name, std::string_view dataJson) {
    std::string text = R"({"name":)";
    text += nlohmann::json(std::string(name))
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += R"(,"data":)";
    if (dataJson.empty()) {
        text += "null";
    } else {
        text += dataJson;
    }
    text += '}';
    return text;
}

}  // namespace

EventQueue::EventQueue() : EventQueue(Limits{}) {}

EventQueue::EventQueue(Limits limits) : limits_(limits) {}

// Needs mutex_ held. After true it keeps returning false until takeBatch() clears the flag, so a
// caller that ignores true stalls the queue.
bool EventQueue::scheduleLocked() {
    if (closed_ || !ready_ || inFlight_ || flushScheduled_ || events_.empty()) return false;
    flushScheduled_ = true;
    return true;
}

bool EventQueue::push(std::string_view name, std::string_view dataJson, bool mayWait) {
    std::string event = encodeEvent(name, dataJson);
    std::unique_lock lock(mutex_);
    if (mayWait) {
        // An event larger than the bound still goes through once the queue is empty.
        spaceFreed_.wait(lock, [&] {
            return closed_ || bytes_ == 0 || bytes_ + event.size() <= limits_.maxQueuedBytes;
        });
    }
    // Checked after the wait, since closing the queue is one of the things that ends it.
    if (closed_) return false;
    bytes_ += event.size();
    events_.push_back(std::move(event));
    return scheduleLocked();
}

bool EventQueue::setReady(bool ready) {
    std::lock_guard lock(mutex_);
    ready_ = ready;
    // Queued events stay for the next page. A flush already scheduled is harmless: takeBatch()
    // finds the page not ready and returns nothing.
    if (!ready) {
        // A batch on its way to a page that went away is not waited for.
        inFlight_.reset();
        return false;
    }
    return scheduleLocked();
}

std::optional<EventQueue::Batch> EventQueue::takeBatch() {
    std::optional<Batch> batch;
    {
        std::lock_guard lock(mutex_);
        flushScheduled_ = false;
        if (closed_ || !ready_ || inFlight_ || events_.empty()) return std::nullopt;
        std::string json = "[";
        std::size_t count = 0;
        std::size_t taken = 0;
        while (!events_.empty()) {
            const std::string& next = events_.front();
            // The 2 stands for a comma and the closing bracket. With a limit of 20, "[" and a
            // 10-byte event make 11; an 8-byte event would give 11 + 8 + 2 = 21 and stays queued.
            // The first event is taken whatever its size, or an oversized one would block the
            // queue for good.
            if (count > 0 && json.size() + next.size() + 2 > limits_.maxBatchBytes) break;
            if (count > 0) json += ',';
            json += next;
            taken += next.size();
            events_.pop_front();
            ++count;
        }
        json += ']';
        bytes_ -= taken;
        const std::uint64_t sequence = nextSequence_++;
        inFlight_ = sequence;
        batch = Batch{sequence, std::move(json), count};
    }
    // Wakes all waiters, because their events differ in size and each must test the room for
    // itself.
    spaceFreed_.notify_all();
    return batch;
}

bool EventQueue::batchDone(std::uint64_t sequence) {
    std::lock_guard lock(mutex_);
    // An empty inFlight_ differs from every number, so a late report after setReady(false) is
    // ignored too.
    if (inFlight_ != sequence) return false;  // stale: the page was reloaded meanwhile
    inFlight_.reset();
    return scheduleLocked();
}

void EventQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        events_.clear();
        bytes_ = 0;
    }
    spaceFreed_.notify_all();
}

std::size_t EventQueue::queuedBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t EventQueue::queuedEvents() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

// The JSON text serves directly as a JavaScript array literal, and void makes the script evaluate
// to undefined whatever dispatch returns.
std::string pageDispatchScript(std::string_view eventsJson) {
    std::string script = "void window.__talvane.dispatch(";
    script += eventsJson;
    script += ");";
    return script;
}

}  // namespace talvane
