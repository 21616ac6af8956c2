#include "shell/gtk/page_events.h"

#include <utility>

namespace talvane {

namespace {

struct Delivery {
    PageEventSink* sink;
    std::uint64_t sequence;
};

}  // namespace

PageEventSink::PageEventSink() : PageEventSink(EventQueue::Limits{}) {}

PageEventSink::PageEventSink(EventQueue::Limits limits)
    : queue_(limits), uiThread_(std::this_thread::get_id()) {}

PageEventSink::~PageEventSink() {
    close();
    attach(nullptr);
}

void PageEventSink::attach(WebKitWebView* view) {
    if (view_ != nullptr) g_object_weak_unref(G_OBJECT(view_), onViewGone, this);
    view_ = view;
    if (view_ != nullptr) g_object_weak_ref(G_OBJECT(view_), onViewGone, this);
}

void PageEventSink::onViewGone(gpointer self, GObject* /*view*/) {
    static_cast<PageEventSink*>(self)->view_ = nullptr;
}

void PageEventSink::emit(const std::string& name, std::string dataJson) {
    const bool mayWait = std::this_thread::get_id() != uiThread_;
    if (queue_.push(name, dataJson, mayWait)) scheduleFlush();
}

void PageEventSink::pageReady() {
    if (queue_.setReady(true)) scheduleFlush();
}

void PageEventSink::pageGone() {
    queue_.setReady(false);
}

void PageEventSink::close() {
    queue_.close();
}

void PageEventSink::scheduleFlush() {
    // Idle priority: a flush comes after input and drawing, once per turn.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, onFlush, this, nullptr);
}

gboolean PageEventSink::onFlush(gpointer self) {
    static_cast<PageEventSink*>(self)->flush();
    return G_SOURCE_REMOVE;
}

void PageEventSink::flush() {
    std::optional<EventQueue::Batch> batch = queue_.takeBatch();
    if (!batch) return;
    if (view_ == nullptr) {
        if (queue_.batchDone(batch->sequence)) scheduleFlush();
        return;
    }
    const std::string script = pageDispatchScript(batch->eventsJson);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, onEvaluated,
                                        new Delivery{this, batch->sequence});
}

void PageEventSink::onEvaluated(GObject* view, GAsyncResult* result, gpointer data) {
    Delivery* delivery = static_cast<Delivery*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // A failed delivery (page reloading, runtime missing) is not retried: the
    // page recovers its state from GetState.
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    if (delivery->sink->queue_.batchDone(delivery->sequence)) delivery->sink->scheduleFlush();
    delete delivery;
}

}  // namespace talvane
