#include "shell/page/event_queue.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/text.h"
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

// `{"name":<name>,"data":`: an event in a batch starts with it.
std::string eventHead(std::string_view name) {
    std::string head = R"({"name":)";
    appendJsonString(head, name);
    head += R"(,"data":)";
    return head;
}
std::string_view logHead() {
    static const std::string head = eventHead(kExecutionLogEvent);
    return head;
}
std::string_view openLogHead() {
    static const std::string head = eventHead(kExecutionOpenLogEvent);
    return head;
}

}  // namespace

std::string_view EventQueue::Batch::eventsJson() const {
    return std::string_view(script).substr(
        scriptStart().size(), script.size() - scriptStart().size() - kScriptEnd.size());
}

std::string_view EventQueue::Queued::head() const {
    switch (kind) {
        case Kind::Run:
            return logHead();
        case Kind::OpenLog:
            return openLogHead();
        case Kind::Json:
            break;
    }
    return jsonHead;
}

std::size_t EventQueue::Queued::held() const {
    return head().size() + dataBytes + heldTextBytes;
}

// Most bytes that one number of stderrRanges takes: a range's start or end
// (within the page's limit, 6 digits) and its comma. Reads of k changes of
// stream give at most k + 2 numbers.
constexpr std::size_t kRangeBoundBytes = 7;

std::size_t EventQueue::Queued::size() const {
    const std::size_t ranges = streamChanges > 0 ? (streamChanges + 2) * kRangeBoundBytes : 0;
    return head().size() + dataBytes + textJsonBytes + 1 + ranges;
}

void EventQueue::Queued::finishText(std::size_t units) {
    if (!output()) return;
    // Every UTF-16 unit takes at least one byte of text: most batches skip
    // the count.
    if (textBytes > units) {
        std::vector<std::size_t> partUnits;
        std::size_t total = 0;
        for (const TextPart& part : parts) {
            total +=
                partUnits.emplace_back(utf16Units(std::string_view(part.text).substr(part.begin)));
        }
        if (total > units) {
            std::size_t excess = total - units;
            // Whole parts first, then characters from the head of the first
            // one left.
            for (std::size_t i = 0; parts.size() > 1 && partUnits[i] <= excess; ++i) {
                excess -= partUnits[i];
                parts.pop_front();
            }
            TextPart& front = parts.front();
            std::size_t pos = front.begin;
            while (pos < front.text.size()) {
                const std::size_t charUnits = utf16UnitsOfLead(front.text[pos]);
                if (charUnits > excess) break;
                excess -= charUnits;
                ++pos;
                while (pos < front.text.size() && isUtf8Continuation(front.text[pos])) ++pos;
            }
            front.begin = pos;
        }
    }
    run.stderrRanges.clear();
    const auto fromStderr = [](const TextPart& part) { return part.stderrText; };
    if (!std::ranges::all_of(parts, fromStderr) && std::ranges::any_of(parts, fromStderr)) {
        std::int64_t at = 0;
        for (const TextPart& part : parts) {
            const auto partUnits = static_cast<std::int64_t>(
                utf16Units(std::string_view(part.text).substr(part.begin)));
            if (part.stderrText && partUnits > 0) {
                // A read that goes on where the last range ends extends it.
                if (!run.stderrRanges.empty() && run.stderrRanges.back() == at) {
                    run.stderrRanges.back() = at + partUnits;
                } else {
                    run.stderrRanges.push_back(at);
                    run.stderrRanges.push_back(at + partUnits);
                }
            }
            at += partUnits;
        }
    }
    if (parts.size() == 1 && parts.front().begin == 0) {
        run.text = std::move(parts.front().text);
    } else {
        run.text.clear();
        std::size_t size = 0;
        for (const TextPart& part : parts) size += part.size();
        run.text.reserve(size);
        for (const TextPart& part : parts) run.text.append(part.text, part.begin);
    }
    parts.clear();
}

void EventQueue::Queued::appendTo(std::string& out) const {
    out += head();
    switch (kind) {
        case Kind::Run:
            appendEventJson(out, run);
            break;
        case Kind::OpenLog:
            out += encodeOpenLogJson(openLogId);
            break;
        case Kind::Json:
            out += data;
            break;
    }
    out += '}';
}

EventQueue::EventQueue() : EventQueue(Limits{}) {}

EventQueue::EventQueue(Limits limits) : limits_(limits) {}

bool EventQueue::scheduleLocked() {
    if (closed_ || !ready_ || inFlight_ || flushScheduled_ || events_.empty()) return false;
    flushScheduled_ = true;
    return true;
}

void EventQueue::dropHeadLocked(Queued& event) {
    const std::size_t bound = limits_.runTextBytes;
    const std::size_t heldBefore = event.held();
    // Whole parts first, then the head of the first one left.
    while (event.parts.size() > 1 && event.textBytes - event.parts.front().size() >= bound) {
        const TextPart& front = event.parts.front();
        event.textBytes -= front.size();
        event.textJsonBytes -= front.jsonBytes;
        event.heldTextBytes -= front.text.size();
        event.parts.pop_front();
    }
    if (event.textBytes > bound) {
        // Less than the first part's text: the parts after it hold less than
        // the bound.
        TextPart& front = event.parts.front();
        std::size_t cut = front.begin + (event.textBytes - bound);
        while (cut > front.begin && isUtf8Continuation(front.text[cut])) --cut;
        // Measured on the shorter side of the cut.
        const std::string_view text = front.text;
        const std::size_t droppedBytes = cut - front.begin;
        const std::size_t keptJson =
            droppedBytes <= text.size() - cut
                ? front.jsonBytes -
                      (measureJsonString(text.substr(front.begin, droppedBytes)).bytes - 2)
                : measureJsonString(text.substr(cut)).bytes - 2;
        event.textBytes -= droppedBytes;
        event.textJsonBytes -= front.jsonBytes - keptJson;
        front.jsonBytes = keptJson;
        front.begin = cut;
        // A huge read cut down to a fraction of itself gives the rest back, so
        // that it does not stay in memory with the run.
        const std::size_t kept = front.size();
        if (front.text.size() > bound && front.text.size() > 2 * kept + 4096) {
            event.heldTextBytes -= front.text.size();
            front.text = front.text.substr(front.begin);
            front.begin = 0;
            event.heldTextBytes += front.text.size();
        }
    }
    bytes_ = bytes_ - heldBefore + event.held();
}

bool EventQueue::push(ExecutionEvent event, bool mayWait) {
    Queued queued;
    queued.kind = Queued::Kind::Run;
    const std::int64_t run = event.entryId;
    // The service's own lines ("system") stay events of their own: the page
    // tells them apart (a stop notice is a state, not output).
    if (event.kind == "output" && event.stream != "system") {
        // Valid UTF-8 read by read: merged, the text encodes as its reads.
        TextPart part;
        const JsonStringSize measured = measureJsonString(event.text);
        part.text = measured.validUtf8 ? std::move(event.text) : toValidUtf8(event.text);
        part.jsonBytes = measured.bytes - 2;
        part.stderrText = event.stream == "stderr";
        event.text.clear();
        queued.textBytes = part.text.size();
        queued.textJsonBytes = part.jsonBytes;
        queued.heldTextBytes = part.text.size();
        queued.parts.push_back(std::move(part));
    }
    queued.dataBytes = eventJsonSize(event);  // an output's text waits in its parts
    queued.run = std::move(event);
    return enqueue(std::move(queued), run, mayWait);
}

bool EventQueue::pushOpenLog(std::int64_t entryId, bool mayWait) {
    Queued queued;
    queued.kind = Queued::Kind::OpenLog;
    queued.openLogId = entryId;
    queued.dataBytes = encodeOpenLogJson(entryId).size();
    return enqueue(std::move(queued), std::nullopt, mayWait);
}

bool EventQueue::push(std::string_view name, std::string dataJson, bool mayWait) {
    Queued queued;
    queued.kind = Queued::Kind::Json;
    queued.jsonHead = eventHead(name);
    queued.data = dataJson.empty() ? std::string("null") : std::move(dataJson);
    queued.dataBytes = queued.data.size();
    return enqueue(std::move(queued), std::nullopt, mayWait);
}

bool EventQueue::enqueue(Queued event, std::optional<std::int64_t> run, bool mayWait) {
    const std::size_t held = event.held();
    std::unique_lock lock(mutex_);
    if (mayWait && !event.output()) {
        // An event larger than the bound still goes through once no other
        // event waits.
        spaceFreed_.wait(lock, [&] {
            return closed_ || otherBytes_ == 0 || otherBytes_ + held <= limits_.maxQueuedBytes;
        });
    }
    if (closed_) return false;
    const std::uint64_t number = ++lastPush_;
    if (event.output()) {
        if (const auto open = openRuns_.find(*run); open != openRuns_.end()) {
            Queued& into = *open->second;
            const std::size_t heldBefore = into.held();
            into.run = std::move(event.run);  // the last event's fields
            into.dataBytes = event.dataBytes;
            into.textBytes += event.textBytes;
            into.textJsonBytes += event.textJsonBytes;
            into.heldTextBytes += event.heldTextBytes;
            if (into.parts.back().stderrText != event.parts.front().stderrText) {
                ++into.streamChanges;
            }
            into.parts.push_back(std::move(event.parts.front()));
            bytes_ = bytes_ - heldBefore + into.held();
            dropHeadLocked(into);
            return scheduleLocked();
        }
    } else if (run) {
        openRuns_.erase(*run);  // later output comes after this event
    } else {
        openRuns_.clear();  // not a run's: nothing moves past it
    }
    event.firstPush = number;
    bytes_ += held;
    if (!event.output()) otherBytes_ += held;
    events_.push_back(std::move(event));
    if (events_.back().output()) {
        openRuns_[*run] = &events_.back();
        dropHeadLocked(events_.back());
    }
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
    std::vector<Queued> taken;
    std::size_t arrayBytes = 1;  // "[", the events with a comma between two, and "]"
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(mutex_);
        flushScheduled_ = false;
        if (closed_ || !ready_ || inFlight_ || events_.empty()) return std::nullopt;
        while (!events_.empty()) {
            Queued& next = events_.front();
            const std::size_t size = next.size();
            if (!taken.empty() && arrayBytes + size + 2 > limits_.maxBatchBytes) break;
            arrayBytes += size + (taken.empty() ? 0 : 1);
            const std::size_t held = next.held();
            bytes_ -= held;
            if (!next.output()) otherBytes_ -= held;
            if (next.output()) {
                const auto open = openRuns_.find(next.run.entryId);
                if (open != openRuns_.end() && open->second == &next) openRuns_.erase(open);
            }
            taken.push_back(std::move(next));
            events_.pop_front();
        }
        arrayBytes += 1;
        sequence = nextSequence_++;
        inFlight_ = sequence;
        inFlightFirstPush_ = taken.front().firstPush;
    }
    spaceFreed_.notify_all();
    // The script is written outside the lock: writers go on meanwhile.
    std::string script;
    script.reserve(scriptStart().size() + arrayBytes + kScriptEnd.size());
    script += scriptStart();
    script += '[';
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (i > 0) script += ',';
        taken[i].finishText(limits_.runTextUnits);
        taken[i].appendTo(script);
    }
    script += ']';
    script += kScriptEnd;
    return Batch{sequence, std::move(script), taken.size()};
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
        openRuns_.clear();
        events_.clear();
        bytes_ = 0;
        otherBytes_ = 0;
        inFlight_.reset();
    }
    spaceFreed_.notify_all();
}

std::uint64_t EventQueue::lastPush() const {
    std::lock_guard lock(mutex_);
    return lastPush_;
}

std::uint64_t EventQueue::handedOverThrough() const {
    std::lock_guard lock(mutex_);
    // Events wait in order of their first push, and a batch in flight holds
    // the oldest ones; a merged push counts as handed over with its event.
    if (inFlight_) return inFlightFirstPush_ - 1;
    if (!events_.empty()) return events_.front().firstPush - 1;
    return lastPush_;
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
