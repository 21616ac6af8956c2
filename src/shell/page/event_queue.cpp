#include "shell/page/event_queue.h"

#include <utility>

#include "core/json_text.h"
#include "service/bridge_names.h"

namespace talvane {

namespace {

// "void window.__talvane.dispatch(": a batch's script starts with it.
std::string_view scriptStart() {
    static const std::string text =
        std::string("void ").append(bridge::kDispatchFunction).append("(");
    return text;
}
constexpr std::string_view kScriptEnd = ");";

}  // namespace

std::string_view EventQueue::Batch::eventsJson() const {
    return std::string_view(script).substr(
        scriptStart().size(), script.size() - scriptStart().size() - kScriptEnd.size());
}

EventQueue::EventQueue() : EventQueue(Limits{}) {}

EventQueue::EventQueue(Limits limits) : limits_(limits) {}

bool EventQueue::scheduleLocked() {
    if (closed_ || !ready_ || inFlight_ || flushScheduled_ || events_.empty()) return false;
    flushScheduled_ = true;
    return true;
}

bool EventQueue::push(std::string_view name, std::string dataJson, bool mayWait) {
    Queued event;
    event.head = R"({"name":)";
    appendJsonString(event.head, name);
    event.head += R"(,"data":)";
    event.data = dataJson.empty() ? std::string("null") : std::move(dataJson);
    std::unique_lock lock(mutex_);
    if (mayWait) {
        // An event larger than the bound still goes through once the queue is empty.
        spaceFreed_.wait(lock, [&] {
            return closed_ || bytes_ == 0 || bytes_ + event.size() <= limits_.maxQueuedBytes;
        });
    }
    if (closed_) return false;
    bytes_ += event.size();
    events_.push_back(std::move(event));
    return scheduleLocked();
}

bool EventQueue::setReady(bool ready) {
    std::lock_guard lock(mutex_);
    ready_ = ready;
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
        // The array holds "[", the events with a comma between two, and "]".
        std::size_t count = 0;
        std::size_t arrayBytes = 1;
        for (const Queued& next : events_) {
            if (count > 0 && arrayBytes + next.size() + 2 > limits_.maxBatchBytes) break;
            arrayBytes += next.size() + (count > 0 ? 1 : 0);
            ++count;
        }
        arrayBytes += 1;
        std::string script;
        script.reserve(scriptStart().size() + arrayBytes + kScriptEnd.size());
        script += scriptStart();
        script += '[';
        for (std::size_t i = 0; i < count; ++i) {
            const Queued& next = events_.front();
            if (i > 0) script += ',';
            script += next.head;
            script += next.data;
            script += '}';
            bytes_ -= next.size();
            events_.pop_front();
        }
        script += ']';
        script += kScriptEnd;
        const std::uint64_t sequence = nextSequence_++;
        inFlight_ = sequence;
        batch = Batch{sequence, std::move(script), count};
    }
    spaceFreed_.notify_all();
    return batch;
}

bool EventQueue::batchDone(std::uint64_t sequence) {
    std::lock_guard lock(mutex_);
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

}  // namespace talvane
