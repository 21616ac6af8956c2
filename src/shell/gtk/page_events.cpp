#include "shell/gtk/page_events.h"

#include <string>
#include <string_view>
#include <utility>

#include "service/bridge_names.h"

namespace talvane {

namespace {

// A batch goes to the page as the argument `events` (its JSON text) of one
// function that stays the same: the web process compiles it once and finds it
// in its code cache afterwards. A script of its own for each batch was
// compiled every time, with each piece of output in it as a string constant,
// and kept in that cache for a while: work and memory for each batch that a
// printing run sends every frame.
//
// After the events: the batch counts as delivered once the page
// starts its next frame. The next batch is then on its way while that frame
// is drawn, and is run only after it and after what waited meanwhile (input,
// the page's own calls), so that a flood of output never keeps the page from
// drawing or answering. A hidden page draws no frames: a timer stands in.
constexpr std::string_view kAfterBatch =
    "\nawait new Promise((done) => { const timer = setTimeout(done, 100); "
    "requestAnimationFrame(() => { clearTimeout(timer); done(); }); });";

const std::string& deliveryFunction() {
    static const std::string body =
        std::string(bridge::kDispatchFunction).append("(JSON.parse(events));").append(kAfterBatch);
    return body;
}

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

void PageEventSink::executionLog(const ExecutionEvent& event) {
    const bool mayWait = std::this_thread::get_id() != uiThread_;
    if (queue_.push(event, mayWait)) scheduleFlush();
}

void PageEventSink::openLog(std::int64_t entryId) {
    const bool mayWait = std::this_thread::get_id() != uiThread_;
    if (queue_.pushOpenLog(entryId, mayWait)) scheduleFlush();
}

void PageEventSink::emit(const std::string& name, std::string dataJson) {
    const bool mayWait = std::this_thread::get_id() != uiThread_;
    if (queue_.push(name, std::move(dataJson), mayWait)) scheduleFlush();
}

void PageEventSink::pageReady() {
    ready_ = true;
    if (queue_.setReady(true)) scheduleFlush();
}

void PageEventSink::pageGone() {
    ready_ = false;
    queue_.setReady(false);
    runDueActions(true);
}

void PageEventSink::close() {
    queue_.close();
    // Only the UI thread may run the waiting actions; at shut-down the
    // bridge drops its replies anyway.
    if (std::this_thread::get_id() == uiThread_) runDueActions(true);
}

void PageEventSink::afterPendingEvents(std::function<void()> action) {
    const std::uint64_t mark = queue_.lastPush();
    if (!ready_ || view_ == nullptr || queue_.handedOverThrough() >= mark) {
        // Nothing of what was emitted before is still on its way, or the
        // page does not listen: answer now.
        if (waiting_.empty()) {
            action();
            return;
        }
    }
    waiting_.emplace_back(mark, std::move(action));
    runDueActions(!ready_ || view_ == nullptr);
}

void PageEventSink::runDueActions(bool all) {
    const std::uint64_t through = queue_.handedOverThrough();
    while (!waiting_.empty() && (all || waiting_.front().first <= through)) {
        auto action = std::move(waiting_.front().second);
        waiting_.pop_front();
        action();
    }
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
        runDueActions(false);
        return;
    }
    const std::string events(batch->eventsJson());
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "events", g_variant_new_string(events.c_str()));
    // The call reads the arguments at once; this reference is ours to drop.
    GVariant* argumentsValue = g_variant_ref_sink(g_variant_dict_end(&arguments));
    const std::string& body = deliveryFunction();
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), static_cast<gssize>(body.size()), argumentsValue, nullptr, nullptr,
        nullptr, onEvaluated, new Delivery{this, batch->sequence});
    g_variant_unref(argumentsValue);
}

void PageEventSink::onEvaluated(GObject* view, GAsyncResult* result, gpointer data) {
    Delivery* delivery = static_cast<Delivery*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    // A failed delivery (page reloading, runtime missing) is not retried: the
    // page recovers its state from GetState.
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    PageEventSink* sink = delivery->sink;
    if (sink->queue_.batchDone(delivery->sequence)) sink->scheduleFlush();
    delete delivery;
    sink->runDueActions(false);
}

}  // namespace talvane
