#include "shell/gtk/page_bridge.h"

#include <exception>
#include <optional>
#include <utility>

#include "service/bridge_names.h"
#include "shell/gtk/main_thread.h"

namespace talvane {

namespace {

constexpr const char* kNotJson = "参数格式不正确: 消息无法转换为 JSON";
constexpr const char* kTooLarge = "参数格式不正确: 消息过大";

bool isReadyMessage(JSCValue* value) {
    if (!jsc_value_is_object(value) || !jsc_value_object_has_property(value, "ready")) {
        return false;
    }
    JSCValue* ready = jsc_value_object_get_property(value, "ready");
    const bool yes = jsc_value_to_boolean(ready);
    g_object_unref(ready);
    return yes;
}

void replyNull(WebKitScriptMessageReply* reply, JSCContext* context) {
    JSCValue* null = jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, null);
    g_object_unref(null);
}

// UI thread: answers the page's promise with the call's outcome.
void answer(WebKitScriptMessageReply* reply, JSCContext* context,
            const Result<std::string>& result) {
    if (!result) {
        webkit_script_message_reply_return_error_message(reply, result.error().message.c_str());
        return;
    }
    JSCValue* value = jsc_value_new_from_json(context, result->c_str());
    if (value == nullptr) {
        webkit_script_message_reply_return_error_message(reply, "返回值不是有效的 JSON");
        return;
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

}  // namespace

PageBridge::PageBridge(CallHandler handler, std::function<void()> onReady)
    : handler_(std::move(handler)), onReady_(std::move(onReady)) {}

PageBridge::~PageBridge() {
    waitForCalls();
}

void PageBridge::attach(WebKitUserContentManager* manager) {
    const std::string handlerName(bridge::kHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, handlerName.c_str(), nullptr);
    std::string signal = "script-message-with-reply-received::";
    signal += handlerName;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(onMessage), this);
}

gboolean PageBridge::onMessage(WebKitUserContentManager* /*manager*/, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<PageBridge*>(self)->handleMessage(value, reply);
    return TRUE;
}

void PageBridge::handleMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
    calls_.reapFinished();
    if (calls_.shuttingDown()) {
        webkit_script_message_reply_return_error_message(
            reply, std::string(CallThreads::kShuttingDown).c_str());
        return;
    }
    if (isReadyMessage(value)) {
        replyNull(reply, jsc_value_get_context(value));
        if (onReady_) onReady_();
        return;
    }
    char* json = jsc_value_to_json(value, 0);
    if (json == nullptr) {
        // Clear the exception the conversion left behind (e.g. a cycle).
        jsc_context_clear_exception(jsc_value_get_context(value));
        webkit_script_message_reply_return_error_message(reply, kNotJson);
        return;
    }
    std::string message(json);
    g_free(json);
    if (message.size() > kMaxMessageBytes) {
        webkit_script_message_reply_return_error_message(reply, kTooLarge);
        return;
    }
    startCall(std::move(message), reply, jsc_value_get_context(value));
}

void PageBridge::startCall(std::string message, WebKitScriptMessageReply* reply,
                           JSCContext* context) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    const Status started = calls_.start(
        [this, message = std::move(message), reply, context] { runCall(message, reply, context); });
    if (!started) {
        webkit_script_message_reply_return_error_message(reply, started.error().message.c_str());
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
}

void PageBridge::runCall(const std::string& message, WebKitScriptMessageReply* reply,
                         JSCContext* context) {
    Result<std::string> result = fail("调用失败");
    try {
        result = handler_(message);
    } catch (const std::exception& e) {
        result = fail(std::string("调用失败: ") + e.what());
    }
    postToMainThread([this, reply, context, result = std::move(result)]() mutable {
        auto send = [this, reply, context, result = std::move(result)] {
            // After shut-down began the view may be gone: drop the reply.
            if (!calls_.shuttingDown()) answer(reply, context, result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (replyGate_) {
            replyGate_(std::move(send));
        } else {
            send();
        }
    });
}

void PageBridge::beginShutdown() {
    calls_.beginShutdown();
}

void PageBridge::waitForCalls() {
    calls_.joinAll();
}

}  // namespace talvane
