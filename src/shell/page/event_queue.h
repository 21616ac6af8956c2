#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace talvane {

// The events on their way from the service to the page, without any toolkit:
// emitters on any thread push, the UI thread takes them in batches and hands
// each batch to the page as one script.
//
// - Order: batches hold events in push order and are delivered one at a time
//   (the next batch is handed out only after the previous one is done).
// - Held until ready: nothing is handed out before the page said it listens.
// - Bound: a push that may wait blocks while the queued bytes are over the
//   bound, until the UI thread takes events or the queue is closed. A push
//   that may not wait (the UI thread's own) is never blocked.
// - Close: drops what is queued, releases every waiting writer and drops all
//   later pushes (used at shut-down, so no writer blocks a run's end).
//
// The push/setReady/batchDone answers say when the owner must schedule a flush
// on the UI thread; at most one flush is scheduled at a time.
class EventQueue {
public:
    struct Limits {
        std::size_t maxQueuedBytes = 8u << 20;  // writers wait above this
        std::size_t maxBatchBytes = 2u << 20;   // one script's events (at least one)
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

    // Adds an event. dataJson must be JSON text (empty means null); it is kept
    // as it is until its batch is written. Returns true when the caller must
    // schedule a flush.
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

    // For tests and diagnostics.
    std::size_t queuedBytes() const;
    std::size_t queuedEvents() const;

private:
    bool scheduleLocked();

    Limits limits_;
    mutable std::mutex mutex_;  // guards every field below
    std::condition_variable spaceFreed_;
    // Each event as `{"name":<name>,"data":` and its data; the closing brace
    // is written with the batch.
    struct Queued {
        std::string head;
        std::string data;
        std::size_t size() const { return head.size() + data.size() + 1; }
    };
    std::deque<Queued> events_;
    std::size_t bytes_ = 0;
    bool ready_ = false;
    bool closed_ = false;
    bool flushScheduled_ = false;
    std::optional<std::uint64_t> inFlight_;
    std::uint64_t nextSequence_ = 1;
};

}  // namespace talvane
