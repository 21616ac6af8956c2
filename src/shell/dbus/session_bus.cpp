/*
 * Opens and closes private session-bus connections and turns GLib errors into the program's own.
 * Connecting is asynchronous underneath but blocks the caller, who drives a temporary main context
 * until the attempt ends. A timer and the caller's cancellable both act on one inner cancellable,
 * so either can end the attempt. The inner cancellable, and not the caller's, is cancelled on a
 * timeout, which leaves the caller's usable.
 */
#include "shell/dbus/session_bus.h"

#include <utility>

namespace talvane::dbus {

Error takeError(GError* error) {
    if (error == nullptr) return Error(ErrorKind::System, "unknown error");
    Error result(ErrorKind::System, error->message != nullptr ? error->message : "unknown error");
    g_error_free(error);
    return result;
}

namespace {

// Lives on the stack of connectSessionBus(), which must not return before `done` is set: the
// pending operation holds a pointer to it.
struct ConnectState {
    GDBusConnection* connection = nullptr;
    GError* error = nullptr;
    bool done = false;
};

// Runs for success, failure and cancellation alike, so the waiting loop ends in each case.
void onConnected(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<ConnectState*>(data);
    state->connection = g_dbus_connection_new_for_address_finish(result, &state->error);
    state->done = true;
}

gboolean cancelOnTimeout(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

void cancelToo(GCancellable* /*cancelled*/, gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
}

}  // namespace

Result<ObjectPtr<GDBusConnection>> connectSessionBus(std::chrono::milliseconds timeout,
                                                     GCancellable* outer) {
    GError* error = nullptr;
    const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!address) return fail(takeError(error));

    // The asynchronous connect on a context of our own, cancelled by a timer:
    // a bus that accepts the socket but never answers cannot hang the caller.
    GMainContext* context = g_main_context_new();
    // Must come before the connect starts: an asynchronous GIO call reports to the context that is
    // the thread's default at that moment, and only this one is iterated below.
    g_main_context_push_thread_default(context);
    const ObjectPtr<GCancellable> cancellable(g_cancellable_new());
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(timer, cancelOnTimeout, cancellable.get(), nullptr);
    g_source_attach(timer, context);
    // The handler owns a reference to the inner cancellable, released with the handler. If `outer`
    // is already cancelled, GLib calls cancelToo at once and returns 0, so the connect below
    // starts cancelled and there is nothing to disconnect.
    const gulong forwarded =
        outer == nullptr ? 0
                         : g_cancellable_connect(outer, G_CALLBACK(cancelToo),
                                                 g_object_ref(cancellable.get()), g_object_unref);

    ConnectState state;
    g_dbus_connection_new_for_address(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable.get(), onConnected, &state);
    while (!state.done) g_main_context_iteration(context, TRUE);

    // Waits for a handler running in another thread, so none is left working once this returns.
    if (forwarded != 0) g_cancellable_disconnect(outer, forwarded);
    // Also right when the timer has fired and removed itself: our own reference keeps the source
    // valid until the unref.
    g_source_destroy(timer);
    g_source_unref(timer);
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    if (state.connection == nullptr) {
        // The cancelled error is replaced by a readable message, so it must be freed here;
        // takeError() does that on the other path.
        if (g_error_matches(state.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(state.error);
            return fail(ErrorKind::System, "connecting to the session bus timed out");
        }
        return fail(takeError(state.error));
    }
    return ObjectPtr<GDBusConnection>(state.connection);
}

void closeConnection(ObjectPtr<GDBusConnection> connection) {
    // A failed connect leaves callers with a null pointer, which is accepted. Errors from closing
    // are ignored, and the reference is dropped on return.
    if (!connection) return;
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
}

}  // namespace talvane::dbus
