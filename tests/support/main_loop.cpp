/*
 * Drives the GLib main loop from a test so that asynchronous WebKit work can finish before the
 * test goes on. runPageScript starts a script whose callback fills a local State, and waitFor
 * iterates the default context until that callback has run.
 */
#include "support/main_loop.h"

#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

namespace talvane::testing {

bool waitFor(const std::function<bool()>& cond) {
    bool expired = false;
    const guint guard = g_timeout_add_seconds(
        60,
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            // The source removes itself once it has fired.
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!cond() && !expired) g_main_context_iteration(nullptr, TRUE);
    // A guard that has not fired must go, because it points at a local variable; one that has
    // fired is already removed.
    if (!expired) g_source_remove(guard);
    return !expired;
}

nlohmann::json runPageScript(WebKitWebView* view, const std::string& body) {
    struct State {
        bool done = false;
        std::string json;
        std::string error;
    } state;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* st = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                st->error = error != nullptr ? error->message : "unknown";
                if (error != nullptr) g_error_free(error);
            } else {
                char* text = jsc_value_to_json(value, 0);
                st->json = text != nullptr ? text : "null";
                g_free(text);
                g_object_unref(value);
            }
            st->done = true;
        },
        &state);
    EXPECT_TRUE(waitFor([&] { return state.done; }));
    EXPECT_EQ(state.error, "") << body;
    // With exceptions off, malformed JSON gives a discarded value instead of throwing. After a
    // script error the text is empty and null is returned.
    return nlohmann::json::parse(state.json.empty() ? "null" : state.json, nullptr, false);
}

}  // namespace talvane::testing
