/*
 * Carries messages from the page to a handler and the results back as promise answers.
 * handleMessage() runs on the UI thread, answers the ready message itself and passes other
 * messages as JSON to startCall(), which starts a worker. runCall() invokes the handler there and
 * posts the outcome to the main thread, through the reply gate when one is set. Once shut-down has
 * begun, new messages get an error and finished calls drop their replies.
 */
#include "shell/gtk/page_bridge.h"

#include <exception>
#include <optional>
#include <utility>

#include "core/texts.h"
#include "service/bridge_names.h"
#include "shell/gtk/main_thread.h"

namespace talvane {

namespace {

// True when the message is an object whose property name is true.
bool hasTrueProperty(JSCValue* value, const char* name) {
    if (!jsc_value_is_object(value) || !jsc_value_object_has_property(value, name)) return false;
    JSCValue* property = jsc_value_object_get_property(value, name);
    // Converted by JavaScript's rules, so 1 or a non-empty string counts as true as well.
    const bool yes = jsc_value_to_boolean(property);
    g_object_unref(property);
    return yes;
}

bool isReadyMessage(JSCValue* value) {
    return hasTrueProperty(value, "ready");
}

bool wantsObjectAnswer(JSCValue* value) {
    // The temporary string supplies the terminating null and lives until the call returns.
    return hasTrueProperty(value, std::string(bridge::kObjectAnswerFlag).c_str());
}

// Answers with the value of JSON text; false (and no answer) when it is not JSON.
bool returnJson(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    if (value == nullptr) return false;
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return true;
}

// UI thread: answers a failure, as {"error": text, "errorKind": kind} when
// the page asked for object answers, else as a rejection with the text.
void answerError(WebKitScriptMessageReply* reply, JSCContext* context, bool objectAnswer,
                 const Error& error) {
    if (objectAnswer) {
        std::string json(1, '{');
        json.append(bridge::errorAnswerMembers(error)).push_back('}');
        // If the object cannot be built from the text, the code falls through to a rejection, so
        // the promise is still settled.
        if (returnJson(reply, context, json)) return;
    }
    webkit_script_message_reply_return_error_message(reply, error.message.c_str());
}

void replyNull(WebKitScriptMessageReply* reply, JSCContext* context) {
    JSCValue* null = jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, null);
    g_object_unref(null);
}

// UI thread: answers the page's promise with the call's outcome.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, bool objectAnswer,
            const Result<std::string>& result) {
    if (!result) {
        answerError(reply, context, objectAnswer, result.error());
        return;
    }
    bool answered = false;
    if (objectAnswer) {
        // The result is already JSON and goes in unquoted: with a key "k", the result [1,2]
        // becomes {"k":[1,2]}. If the text does not parse, the page gets kAnswerNotJson instead.
        std::string text = "{";
        appendJsonString(text, bridge::kResultKey);
        text += ':';
        text += *result;
        text += '}';
        answered = returnJson(reply, context, text);
    } else {
        answered = returnJson(reply, context, *result);
    }
    if (!answered) {
        answerError(reply, context, objectAnswer, Error(ErrorKind::System, texts::kAnswerNotJson));
    }
}

}  // namespace

PageBridge::PageBridge(CallHandler handler, std::function<void()> onReady)
    : handler_(std::move(handler)), onReady_(std::move(onReady)) {}

// Running calls use this object, so it cannot go away before they have ended.
PageBridge::~PageBridge() {
    waitForCalls();
}

void PageBridge::attach(WebKitUserContentManager* manager) {
    const std::string handlerName(bridge::kHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, handlerName.c_str(), nullptr);
    // The part after "::" is the signal's detail and limits the connection to messages posted to
    // this handler name.
    std::string signal = "script-message-with-reply-received::";
    signal += handlerName;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(onMessage), this);
}

gboolean PageBridge::onMessage(WebKitUserContentManager* /*manager*/, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<PageBridge*>(self)->handleMessage(value, reply);
    // TRUE tells WebKit that the reply is taken care of, even if it is sent later.
    return TRUE;
}

void PageBridge::handleMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
    calls_.reapFinished();
    JSCContext* context = jsc_value_get_context(value);
    const bool objectAnswer = wantsObjectAnswer(value);
    // Tested before the ready message, so a page that reports late no longer triggers onReady_.
    if (calls_.shuttingDown()) {
        answerError(reply, context, objectAnswer,
                    Error(ErrorKind::System, CallThreads::kShuttingDown));
        return;
    }
    if (isReadyMessage(value)) {
        // The page's promise is settled first, then onReady_ runs; a ready message never reaches
        // handler_.
        replyNull(reply, context);
        if (onReady_) onReady_();
        return;
    }
    char* json = jsc_value_to_json(value, 0);
    if (json == nullptr) {
        // Clear the exception the conversion left behind (e.g. a cycle).
        jsc_context_clear_exception(context);
        answerError(reply, context, objectAnswer,
                    Error(ErrorKind::Invalid, texts::kMessageNotJson));
        return;
    }
    std::string message(json);
    g_free(json);
    // Counts bytes of the JSON text, not characters; a message of exactly kMaxMessageBytes still
    // passes.
    if (message.size() > kMaxMessageBytes) {
        answerError(reply, context, objectAnswer,
                    Error(ErrorKind::Invalid, texts::kMessageTooLarge));
        return;
    }
    startCall(std::move(message), reply, context, objectAnswer);
}

void PageBridge::startCall(std::string message, WebKitScriptMessageReply* reply,
                           JSCContext* context, bool objectAnswer) {
    // Both references are taken before the thread starts, since the call outlasts this signal
    // handler. If the start fails they are released below, otherwise by the send function in
    // runCall().
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    const Status started =
        calls_.start([this, message = std::move(message), reply, context, objectAnswer] {
            runCall(message, reply, context, objectAnswer);
        });
    if (!started) {
        answerError(reply, context, objectAnswer, started.error());
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
}

void PageBridge::runCall(const std::string& message, WebKitScriptMessageReply* reply,
                         JSCContext* context, bool objectAnswer) {
    // Replaced by the handler's result, or by an error with the exception's text when it throws a
    // std::exception.
    Result<std::string> result = fail(ErrorKind::System, texts::kCallFailed);
    try {
        result = handler_(message);
    } catch (const std::exception& e) {
        result = fail(ErrorKind::System, std::string(texts::kCallFailedWith) + e.what());
    }
    // The worker only carries reply and context along; they are used and released on the main
    // thread.
    postToMainThread([this, reply, context, objectAnswer, result = std::move(result)]() mutable {
        auto send = [this, reply, context, objectAnswer, result = std::move(result)] {
            // After shut-down began the view may be gone: drop the reply.
            if (!calls_.shuttingDown()) answer(reply, context, objectAnswer, result);
            // Released whether or not the reply was sent, which balances the references from
            // startCall().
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

// Replies may still be queued on the main context when this returns. Those tasks use this object,
// so the context must be drained before the bridge is destroyed.
void PageBridge::waitForCalls() {
    calls_.joinAll();
}

}  // namespace talvane
