#pragma once

#include <deque>
#include <functional>

#include <cstdint>
#include <string>
#include <thread>

#include <webkit2/webkit2.h>

#include "ports/event_sink.h"
#include "shell/page/event_queue.h"

namespace talvane {

// The service's events, delivered to the page's runtime
// (window.__talvane.dispatch) in batches on the UI thread; see EventQueue for
// ordering, holding, coalescing and the bound. The next batch goes only after
// the page has drawn a frame past the last one, so the page keeps drawing and
// answering input while a run floods it; what waits meanwhile merges in the
// queue. Created on the UI thread.
class PageEventSink final : public EventSink {
public:
    PageEventSink();
    explicit PageEventSink(EventQueue::Limits limits);
    ~PageEventSink() override;
    PageEventSink(const PageEventSink&) = delete;
    PageEventSink& operator=(const PageEventSink&) = delete;

    // UI thread: the view that shows the page (null to detach).
    void attach(WebKitWebView* view);

    // Any thread. Waits while the queue is full, except on the UI thread.
    void executionLog(const ExecutionEvent& event) override;
    void openLog(std::int64_t entryId) override;
    // Any other event, its data as JSON text, delivered as it is (in order
    // with the service's).
    void emit(const std::string& name, std::string dataJson);

    // UI thread: the page's runtime listens / the page went away (reload,
    // web process ended).
    void pageReady();
    void pageGone();
    // UI thread: whether the page's runtime listens now (ready, not gone).
    bool listening() const { return ready_ && view_ != nullptr; }

    // Shut-down: drops queued events and every later one; releases writers.
    void close();

    // UI thread: runs action once every event emitted so far has been handed
    // to the page (at once when the page is not listening or nothing waits).
    // Bridge replies go through here, so that a call's answer never overtakes
    // the events its call emitted.
    void afterPendingEvents(std::function<void()> action);

private:
    void runDueActions(bool all);

    static gboolean onFlush(gpointer self);
    static void onEvaluated(GObject* view, GAsyncResult* result, gpointer data);
    static void onViewGone(gpointer self, GObject* view);
    void scheduleFlush();
    void flush();

    EventQueue queue_;
    const std::thread::id uiThread_;
    WebKitWebView* view_ = nullptr;  // UI thread only; weak

    // UI thread only: the actions waiting for the queue to have handed over
    // every push up to a number (EventQueue::lastPush), in order of those.
    bool ready_ = false;
    std::deque<std::pair<std::uint64_t, std::function<void()>>> waiting_;
};

}  // namespace talvane
