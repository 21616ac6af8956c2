#include "shell/page/event_queue.h"

#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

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

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A JSON escape starting at json[at] (a backslash): its length and the UTF-8
// bytes of the character it stands for (a lone surrogate half counts as 3),
// or nothing when it is not a valid escape.
struct Escape {
    std::size_t length;
    std::size_t textBytes;
};
std::optional<Escape> readEscape(std::string_view json, std::size_t at) {
    if (at + 1 >= json.size()) return std::nullopt;
    const char kind = json[at + 1];
    if (kind != 'u') {
        if (std::strchr("\"\\/bfnrt", kind) == nullptr || kind == '\0') return std::nullopt;
        return Escape{2, 1};
    }
    if (at + 6 > json.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(json[i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
    }
    return Escape{6, value < 0x80 ? 1u : value < 0x800 ? 2u : 3u};
}

// A JSON string whose contents start at `begin` (after the opening quote):
// where its closing quote is, and how many UTF-8 bytes its contents stand for.
struct ScannedString {
    std::size_t end;
    std::size_t textBytes;
};
std::optional<ScannedString> scanString(std::string_view json, std::size_t begin) {
    const char* p = json.data();
    const std::size_t n = json.size();
    const auto find = [&](char c, std::size_t from, std::size_t to) -> std::size_t {
        const void* hit = from < to ? std::memchr(p + from, c, to - from) : nullptr;
        return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - p)
                              : std::string_view::npos;
    };
    std::size_t pos = begin;
    std::size_t textBytes = 0;
    std::size_t quote = find('"', pos, n);
    while (quote != std::string_view::npos) {
        const std::size_t backslash = find('\\', pos, quote);
        if (backslash == std::string_view::npos)
            return ScannedString{quote, textBytes + quote - pos};
        const auto escape = readEscape(json, backslash);
        if (!escape) return std::nullopt;
        textBytes += backslash - pos + escape->textBytes;
        pos = backslash + escape->length;
        if (pos > quote) quote = find('"', pos, n);  // the quote was escaped
    }
    return std::nullopt;
}

// What the queue needs of a run's event ("execution:log"): its run, and for
// output its text's place in the JSON. Read from the JSON itself (a flat object of
// strings, numbers and literals); anything else is not recognised.
struct RunEvent {
    std::int64_t runId = 0;
    bool output = false;
    std::size_t textBegin = 0;  // output: the text's contents, without quotes
    std::size_t textEnd = 0;
    std::size_t textBytes = 0;
};
std::optional<RunEvent> readRunEvent(std::string_view json) {
    std::size_t pos = 0;
    const auto skipSpace = [&] {
        while (pos < json.size() &&
               (json[pos] == ' ' || json[pos] == '\n' || json[pos] == '\r' || json[pos] == '\t')) {
            ++pos;
        }
    };
    const auto expect = [&](char c) {
        skipSpace();
        if (pos >= json.size() || json[pos] != c) return false;
        ++pos;
        return true;
    };
    if (!expect('{')) return std::nullopt;
    RunEvent event;
    bool haveId = false, haveKind = false, haveText = false;
    for (bool first = true;; first = false) {
        skipSpace();
        if (first && pos < json.size() && json[pos] == '}') return std::nullopt;
        if (!expect('"')) return std::nullopt;
        const auto key = scanString(json, pos);
        if (!key) return std::nullopt;
        const std::string_view name = json.substr(pos, key->end - pos);
        pos = key->end + 1;
        if (!expect(':')) return std::nullopt;
        skipSpace();
        if (pos >= json.size()) return std::nullopt;
        const std::size_t valueBegin = pos;
        if (json[pos] == '"') {
            const auto value = scanString(json, pos + 1);
            if (!value) return std::nullopt;
            const std::string_view contents = json.substr(pos + 1, value->end - pos - 1);
            if (name == "kind") {
                if (haveKind) return std::nullopt;
                haveKind = true;
                event.output = contents == "output";
            } else if (name == "text") {
                if (haveText) return std::nullopt;
                haveText = true;
                event.textBegin = pos + 1;
                event.textEnd = value->end;
                event.textBytes = value->textBytes;
            }
            pos = value->end + 1;
        } else {
            // A number or a literal; nested values are not expected here.
            while (pos < json.size() && std::strchr(",} \n\r\t", json[pos]) == nullptr) {
                if (json[pos] == '{' || json[pos] == '[' || json[pos] == '"') return std::nullopt;
                ++pos;
            }
            if (pos == valueBegin) return std::nullopt;
            if (name == "entryId") {
                if (haveId) return std::nullopt;
                const char* end = json.data() + pos;
                const auto parsed = std::from_chars(json.data() + valueBegin, end, event.runId);
                if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
                haveId = true;
            }
        }
        skipSpace();
        if (pos < json.size() && json[pos] == ',') {
            ++pos;
            continue;
        }
        if (!expect('}')) return std::nullopt;
        break;
    }
    skipSpace();
    if (pos != json.size() || !haveId) return std::nullopt;
    if (!haveText || !haveKind) event.output = false;
    return event;
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The furthest character boundary in the escaped text [begin, end) of json
// whose head before it stands for at most `wanted` UTF-8 bytes; returns the
// boundary and those bytes.
std::pair<std::size_t, std::size_t> boundaryAfter(std::string_view json, std::size_t begin,
                                                  std::size_t end, std::size_t wanted) {
    std::size_t pos = begin;
    std::size_t dropped = 0;
    while (pos < end && dropped < wanted) {
        const void* hit = std::memchr(json.data() + pos, '\\', end - pos);
        const std::size_t backslash =
            hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - json.data())
                           : end;
        if (backslash - pos >= wanted - dropped) {
            // Plain bytes up to the backslash: each stands for itself. Step
            // back to the start of a character split by the cut.
            std::size_t cut = pos + (wanted - dropped);
            while (cut > pos && cut < end && isContinuation(json[cut])) --cut;
            return {cut, dropped + (cut - pos)};
        }
        dropped += backslash - pos;
        pos = backslash;
        if (pos >= end) break;
        const auto escape = readEscape(json, pos);
        if (!escape || dropped + escape->textBytes > wanted) break;
        dropped += escape->textBytes;
        pos += escape->length;
    }
    return {pos, dropped};
}

// The character of an escaped JSON text that starts at pos: where the next
// one starts, and how many UTF-16 code units it is (what the page counts).
struct Character {
    std::size_t next;
    std::size_t units;
};
Character characterAt(std::string_view json, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(json[pos]);
    if (lead == '\\') {
        const auto escape = readEscape(json, pos);
        return {pos + (escape ? escape->length : 1), 1};
    }
    std::size_t next = pos + 1;
    while (next < json.size() && isContinuation(json[next])) ++next;
    return {next, lead >= 0xF0 ? 2u : 1u};
}

}  // namespace

std::string_view EventQueue::Batch::eventsJson() const {
    return std::string_view(script).substr(
        scriptStart().size(), script.size() - scriptStart().size() - kScriptEnd.size());
}

std::size_t EventQueue::Queued::size() const {
    if (!output()) return head.size() + data.size() + 1;
    const TextPart& last = parts.back();
    return head.size() + last.textStart + escapedBytes + (last.json.size() - last.end) + 1;
}

void EventQueue::Queued::appendTo(std::string& out) const {
    out += head;
    if (!output()) {
        out += data;
    } else {
        const TextPart& last = parts.back();
        out.append(last.json, 0, last.textStart);
        for (const TextPart& part : parts) out.append(part.json, part.begin, part.end - part.begin);
        out.append(last.json, last.end);
    }
    out += '}';
}

void EventQueue::Queued::keepLastUnits(std::size_t units) {
    // Every UTF-16 unit takes at least one byte of text: most batches end here.
    if (textBytes <= units) return;
    const auto unitsOf = [](const TextPart& part) {
        std::size_t count = 0;
        for (std::size_t pos = part.begin; pos < part.end;) {
            const Character c = characterAt(part.json, pos);
            count += c.units;
            pos = c.next;
        }
        return count;
    };
    std::vector<std::size_t> partUnits;
    std::size_t total = 0;
    for (const TextPart& part : parts) total += partUnits.emplace_back(unitsOf(part));
    if (total <= units) return;
    std::size_t excess = total - units;
    // Whole parts first (the last one stays: it carries the other fields),
    // then characters from the head of the first one left.
    for (std::size_t i = 0; parts.size() > 1 && partUnits[i] <= excess; ++i) {
        excess -= partUnits[i];
        parts.pop_front();
    }
    TextPart& front = parts.front();
    while (front.begin < front.end) {
        const Character c = characterAt(front.json, front.begin);
        if (c.units > excess) break;
        excess -= c.units;
        front.begin = c.next;
    }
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
    // Whole parts first, then the head of the first one left.
    while (event.parts.size() > 1 && event.textBytes - event.parts.front().textBytes >= bound) {
        const TextPart& front = event.parts.front();
        event.textBytes -= front.textBytes;
        event.escapedBytes -= front.end - front.begin;
        event.heldBytes -= front.json.size();
        bytes_ -= front.json.size();
        event.parts.pop_front();
    }
    if (event.textBytes <= bound) return;
    TextPart& front = event.parts.front();
    const auto [cut, dropped] =
        boundaryAfter(front.json, front.begin, front.end, event.textBytes - bound);
    event.textBytes -= dropped;
    event.escapedBytes -= cut - front.begin;
    front.textBytes -= dropped;
    front.begin = cut;
    // A huge read cut down to a fraction of itself gives the rest back, so
    // that it does not stay in memory with the run.
    const std::size_t kept = front.end - front.begin;
    if (front.json.size() > bound && front.json.size() > 2 * kept + 4096) {
        std::string text = front.json.substr(front.begin, kept);
        if (event.parts.size() == 1) {
            // The last part also carries the event's other fields.
            text = front.json.substr(0, front.textStart) + text + front.json.substr(front.end);
            front.begin = front.textStart;
        } else {
            front.textStart = front.begin = 0;
        }
        front.end = front.begin + kept;
        event.heldBytes -= front.json.size();
        bytes_ -= front.json.size();
        front.json = std::move(text);
        event.heldBytes += front.json.size();
        bytes_ += front.json.size();
    }
}

bool EventQueue::push(std::string_view name, std::string dataJson, bool mayWait) {
    Queued event;
    event.head = R"({"name":)";
    appendJsonString(event.head, name);
    event.head += R"(,"data":)";
    const std::optional<RunEvent> run = readRunEvent(dataJson);
    if (run && run->output) {
        event.runId = run->runId;
        event.textBytes = run->textBytes;
        event.escapedBytes = run->textEnd - run->textBegin;
        event.heldBytes = event.head.size() + dataJson.size();
        event.parts.push_back(TextPart{std::move(dataJson), run->textBegin, run->textBegin,
                                       run->textEnd, run->textBytes});
    } else {
        event.data = dataJson.empty() ? std::string("null") : std::move(dataJson);
        event.heldBytes = event.head.size() + event.data.size();
    }

    std::unique_lock lock(mutex_);
    if (mayWait && !event.output()) {
        // An event larger than the bound still goes through once no other
        // event waits.
        spaceFreed_.wait(lock, [&] {
            return closed_ || otherBytes_ == 0 ||
                   otherBytes_ + event.heldBytes <= limits_.maxQueuedBytes;
        });
    }
    if (closed_) return false;
    const std::uint64_t number = ++lastPush_;
    if (event.output()) {
        // Only into an event of the same name; else this one starts anew.
        if (const auto open = openRuns_.find(run->runId);
            open != openRuns_.end() && open->second->head == event.head) {
            Queued& into = *open->second;
            TextPart& part = event.parts.front();
            into.textBytes += part.textBytes;
            into.escapedBytes += part.end - part.begin;
            into.heldBytes += part.json.size();
            bytes_ += part.json.size();
            into.parts.push_back(std::move(part));
            dropHeadLocked(into);
            return scheduleLocked();
        }
    } else if (run) {
        openRuns_.erase(run->runId);  // later output comes after this event
    } else {
        openRuns_.clear();  // not known: nothing moves past it
    }
    event.firstPush = number;
    bytes_ += event.heldBytes;
    if (!event.output()) otherBytes_ += event.heldBytes;
    events_.push_back(std::move(event));
    if (events_.back().output()) {
        openRuns_[run->runId] = &events_.back();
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
            bytes_ -= next.heldBytes;
            if (!next.output()) otherBytes_ -= next.heldBytes;
            if (next.output()) {
                const auto open = openRuns_.find(next.runId);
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
    for (Queued& event : taken) {
        if (event.output()) event.keepLastUnits(limits_.runTextUnits);
    }
    std::string script;
    script.reserve(scriptStart().size() + arrayBytes + kScriptEnd.size());
    script += scriptStart();
    script += '[';
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (i > 0) script += ',';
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
