#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "core/call_threads.h"
#include "core/result.h"

namespace talvane {

// The page's method bridge on a WebKit script message handler with reply.
//
// The page posts {id, args} to the handler "talvane" and gets a promise: it
// resolves with the method's JSON result or rejects with the error's text.
// A message with objectAnswer: true is answered with {"result": R} or
// {"error": text, "errorKind": kind} instead (bridge_names.h).
// Each call runs on a thread of its own; its reply is returned on the UI
// thread. The page's runtime posts {ready: true} once it listens for events;
// that message is answered with null and reported through onReady.
//
// Shut-down: after beginShutdown new calls are rejected at once and replies
// of calls still running are dropped; waitForCalls joins every call thread
// (call it once the service has stopped its runs, with the main loop ended,
// then drain the main context).
class PageBridge {
public:
    // Messages larger than this are refused (a custom icon of the largest
    // accepted size is about 2.8 MB as text).
    static constexpr std::size_t kMaxMessageBytes = 32u << 20;

    using CallHandler = std::function<Result<std::string>(std::string_view messageJson)>;

    PageBridge(CallHandler handler, std::function<void()> onReady);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // UI thread: registers the handler on the view's content manager.
    void attach(WebKitUserContentManager* manager);

    void beginShutdown();
    void waitForCalls();

    // UI thread, before the first call: every reply is handed to gate, which
    // runs it when the events emitted before it have reached the page.
    using ReplyGate = std::function<void(std::function<void()>)>;
    void setReplyGate(ReplyGate gate) { replyGate_ = std::move(gate); }

private:
    ReplyGate replyGate_;
    static gboolean onMessage(WebKitUserContentManager* manager, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self);
    void handleMessage(JSCValue* value, WebKitScriptMessageReply* reply);
    void startCall(std::string message, WebKitScriptMessageReply* reply, JSCContext* context,
                   bool objectAnswer);
    // A call's thread: serves the message, posts the reply to the UI thread.
    void runCall(const std::string& message, WebKitScriptMessageReply* reply, JSCContext* context,
                 bool objectAnswer);

    CallHandler handler_;
    std::function<void()> onReady_;
    // The call threads; shutting down once beginShutdown was called.
    CallThreads calls_;
};

}  // namespace talvane
