#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "service/bridge_names.h"
#include "service/emitted_events.h"

namespace talvane {

// The events on their way from the service to the page, without any toolkit:
// emitters on any thread push, the UI thread takes them in batches and hands
// each batch to the page as one script.
//
// - Records: a run's events and open-log ids wait as the service emitted
//   them and are encoded once, when their batch is taken, with the service's
//   encoder (execution/event_json.h, as the headless driver writes them).
//   Other events come as JSON text and go as they came.
// - Order: batches hold events in push order and are delivered one at a time
//   (the next batch is handed out only after the previous one is done).
// - Held until ready: nothing is handed out before the page said it listens.
// - Coalescing: a run's output event (kind "output", stream "stdout" or
//   "stderr") that waits in the queue takes in the run's later output: its
//   text is appended to the waiting text. A page that falls behind so gets
//   one event per run and batch instead of every read. The merged event
//   carries the later event's other fields (stream, timestamp, outputEnd:
//   where the merged text ends); when its text holds reads of both standard
//   output and standard error, its stderrRanges say which parts came on
//   standard error (in the UTF-16 code units the page counts), so the page
//   still tells the streams apart. The service's own lines (stream "system")
//   are not merged: they count as the run's other events. Output never moves
//   past an event of its own run (started, a system line, finished) nor past
//   an open-log or an event given as JSON; events of other runs may be
//   overtaken.
//   Each read's text is made valid UTF-8 when it is pushed, so that the merged
//   text encodes as the reads would have one by one.
// - Dropped head: when a run's waiting text grows past Limits::runTextBytes,
//   its head is dropped at a character boundary, keeping at least that many
//   bytes of text; this bounds the memory a run holds. When a batch is
//   written, the head of each run's text is dropped further, at a character
//   boundary, to the last Limits::runTextUnits UTF-16 code units. The page
//   (appendLogText) keeps only the last bridge::kLogTextLimit units of a run's
//   output, cut after the first line feed from that point on, and marks the
//   cut; handed at least one unit more than that, it cuts at the same line
//   feed and marks exactly as it would have with the whole text. The queue
//   leaves the line to the page: cut there, the text would no longer exceed
//   the limit and the page would not mark the cut.
// - Bound: output events never wait (coalescing bounds them per run). Any
//   other push that may wait blocks while the other events' queued bytes are
//   over maxQueuedBytes, until the UI thread takes events or the queue is
//   closed. A push that may not wait (the UI thread's own) is never blocked.
// - Close: drops what is queued, releases every waiting writer and drops all
//   later pushes (used at shut-down, so no writer blocks a run's end).
//
// The push/setReady/batchDone answers say when the owner must schedule a flush
// on the UI thread; at most one flush is scheduled at a time.
class EventQueue {
public:
    struct Limits {
        std::size_t maxQueuedBytes = 8u << 20;  // writers of other events wait above this
        std::size_t maxBatchBytes = 2u << 20;   // one script's events (at least one)
        std::size_t runTextBytes = 1u << 20;    // a run's waiting output text is cut to this
        std::size_t runTextUnits = bridge::kLogTextLimit + 1;  // and to this in a batch
    };

    struct Batch {
        std::uint64_t sequence;  // hand back to batchDone
        // The script that hands the events to the page's runtime:
        // `void window.__talvane.dispatch([...]);` with one JSON array of
        // {name, data}, in order.
        std::string script;
        std::size_t eventCount;
        // The JSON array inside the script.
        std::string_view eventsJson() const;
    };

    EventQueue();
    explicit EventQueue(Limits limits);

    // Adds a run's event (kExecutionLogEvent) / an open-log
    // (kExecutionOpenLogEvent). Return true when the caller must schedule a
    // flush.
    bool push(ExecutionEvent event, bool mayWait);
    bool pushOpenLog(std::int64_t entryId, bool mayWait);
    // Adds any other event. dataJson must be JSON text (empty means null); it
    // is handed over as it is. Returns true when the caller must schedule a
    // flush.
    bool push(std::string_view name, std::string dataJson, bool mayWait);

    // The page's listener is installed (true) or gone with a reload (false).
    // Returns true when the caller must schedule a flush.
    bool setReady(bool ready);

    // UI thread, in the scheduled flush: the next batch, or nothing when the
    // page is not ready, a batch is still being delivered, or nothing waits.
    std::optional<Batch> takeBatch();

    // UI thread: the batch with this sequence was delivered (or failed).
    // Returns true when the caller must schedule a flush.
    bool batchDone(std::uint64_t sequence);

    void close();

    // Pushes are numbered from 1 in the order the queue accepted them.
    // lastPush: the number of the latest accepted push (0 before any).
    // handedOverThrough: every push up to this number has been handed to the
    // page (its batch done or lost with a reload) or dropped by close.
    std::uint64_t lastPush() const;
    std::uint64_t handedOverThrough() const;

    // For tests and diagnostics: the bytes held (events, and the texts of
    // merged output) and the number of events waiting.
    std::size_t queuedBytes() const;
    std::size_t queuedEvents() const;

private:
    // The text of one pushed output event (valid UTF-8), part of a merged
    // run's text from `begin` on (its head before that was dropped).
    struct TextPart {
        std::string text;
        std::size_t begin = 0;
        std::size_t jsonBytes = 0;  // of text[begin..] in a JSON string, without quotes
        bool stderrText = false;    // read from standard error
        std::size_t size() const { return text.size() - begin; }
    };
    struct Queued {
        enum class Kind { Run, OpenLog, Json };
        Kind kind = Kind::Json;
        ExecutionEvent run;          // Run; a run's output keeps its text in parts until taken
        std::int64_t openLogId = 0;  // OpenLog
        std::string jsonHead;        // Json: `{"name":<name>,"data":`
        std::string data;            // Json: as it came
        // A run's output: the texts of its merged events, in order; the
        // event's other fields are those of the last one.
        std::deque<TextPart> parts;
        std::size_t dataBytes = 0;      // the data's JSON, without the parts' texts
        std::size_t textJsonBytes = 0;  // the parts' texts in JSON, without quotes
        std::size_t textBytes = 0;      // UTF-8 bytes of the parts' texts
        std::size_t heldTextBytes = 0;  // the parts' memory, dropped heads included
        // Parts that follow a part of the other stream: each may start or
        // end a range of stderrRanges (counted for the batch's size).
        std::size_t streamChanges = 0;
        std::uint64_t firstPush = 0;
        bool output() const { return !parts.empty(); }
        std::string_view head() const;
        std::size_t held() const;  // memory held, as counted in bytes_
        std::size_t size() const;  // bytes in a batch
        // Drops whole characters from the head of a run's output while at
        // least `units` UTF-16 code units remain, then puts the text into the
        // event, with its stderrRanges when it mixes the streams (only on an
        // event taken out of the queue).
        void finishText(std::size_t units);
        void appendTo(std::string& out) const;
    };

    // run: the run of a run's event, none for any other event.
    bool enqueue(Queued event, std::optional<std::int64_t> run, bool mayWait);
    bool scheduleLocked();
    void dropHeadLocked(Queued& event);

    Limits limits_;
    mutable std::mutex mutex_;  // guards every field below
    std::condition_variable spaceFreed_;
    std::deque<Queued> events_;  // in order of firstPush
    // Runs whose output may still merge into a waiting event (that event is
    // the run's last one in the queue). Elements of a deque keep their
    // address while others are added at the back or taken from the front.
    std::unordered_map<std::int64_t, Queued*> openRuns_;
    std::size_t bytes_ = 0;       // held by every waiting event
    std::size_t otherBytes_ = 0;  // held by events other than a run's output
    std::uint64_t lastPush_ = 0;
    bool ready_ = false;
    bool closed_ = false;
    bool flushScheduled_ = false;
    std::optional<std::uint64_t> inFlight_;
    std::uint64_t inFlightFirstPush_ = 0;  // the first push the batch in flight holds
    std::uint64_t nextSequence_ = 1;
};

}  // namespace talvane
