#include "shell/dbus/notification_backend_dbus.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_id.h"
#include "shell/dbus/session_bus.h"

namespace talvane {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Talvane";
constexpr const char* kDefaultActionKey = "default";
constexpr const char* kDefaultActionLabel = "查看日志";

// Text a D-Bus string may carry: valid UTF-8.
dbus::GCharPtr validUtf8(const std::string& text) {
    return dbus::GCharPtr(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
}

}  // namespace

struct NotificationBackendDbus::Impl {
    enum class State { NotStarted, Running, Stopping, Stopped };

    // One send() waiting for its Notify reply.
    struct SendRequest {
        Impl* owner;
        NotificationOptions options;
        Status result;
        bool done = false;
    };

    explicit Impl(Timeouts t) : timeouts(t) {}

    const Timeouts timeouts;

    // Serialises startup() and shutdown().
    std::mutex lifecycle;

    // `mutex` guards state, callback, userInfoById, queue, pending and the
    // requests' results. `connection`, `cancellable`, `context` and `loop` are
    // set by startup() before the state becomes Running and dropped by
    // shutdown() after the loop thread has ended; the subscription ids belong
    // to the loop thread while it runs. Never held while calling the response
    // callback or a D-Bus method.
    std::mutex mutex;
    std::condition_variable sent;
    State state = State::NotStarted;
    std::function<void(const NotificationResponseResult&)> callback;
    std::map<guint32, std::map<std::string, std::string>> userInfoById;
    std::deque<SendRequest*> queue;
    int pending = 0;  // sends queued or in flight; the loop quits at 0 when stopping

    dbus::ObjectPtr<GDBusConnection> connection;
    dbus::ObjectPtr<GCancellable> cancellable;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    guint actionSubscription = 0;
    guint closedSubscription = 0;
    bool bodyMarkup = false;

    ~Impl() {
        if (loop != nullptr) g_main_loop_unref(loop);
        if (context != nullptr) g_main_context_unref(context);
    }

    // Asks the server for its capabilities.
    Result<std::vector<std::string>> capabilities(GDBusConnection* conn) {
        GError* error = nullptr;
        const dbus::VariantPtr reply(g_dbus_connection_call_sync(
            conn, kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeouts.call.count()),
            cancellable.get(), &error));
        if (!reply) return fail(dbus::takeError(error));
        std::vector<std::string> caps;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(as)", &iter);
        const gchar* cap = nullptr;
        while (g_variant_iter_next(iter, "&s", &cap)) caps.emplace_back(cap);
        g_variant_iter_free(iter);
        return caps;
    }

    // A reference to the connection while running, for calls from any thread.
    Result<dbus::ObjectPtr<GDBusConnection>> runningConnection() {
        std::lock_guard lock(mutex);
        if (state != State::Running) return fail("the notification service is not running");
        return dbus::ObjectPtr<GDBusConnection>(
            static_cast<GDBusConnection*>(g_object_ref(connection.get())));
    }

    Result<bool> probe() {
        auto conn = runningConnection();
        if (!conn) return fail(conn.error());
        const auto caps = capabilities(conn->get());
        if (!caps) return fail(caps.error());
        return true;
    }

    static void runLoop(Impl* self) {
        g_main_context_push_thread_default(self->context);
        g_main_loop_run(self->loop);
        // Dispatch what is left (cancelled replies, queued signal deliveries)
        // so nothing stays attached to the context.
        while (g_main_context_pending(self->context))
            g_main_context_iteration(self->context, FALSE);
        g_main_context_pop_thread_default(self->context);
    }

    // On the loop thread: starts a Notify call for each queued send.
    static gboolean drainQueue(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::deque<SendRequest*> requests;
        {
            std::lock_guard lock(self->mutex);
            requests.swap(self->queue);
        }
        for (SendRequest* request : requests) self->startNotify(request);
        return G_SOURCE_REMOVE;
    }

    void startNotify(SendRequest* request) {
        const NotificationOptions& options = request->options;
        // The body is markup for servers that say so; our text is plain.
        dbus::GCharPtr body = validUtf8(options.body);
        if (bodyMarkup) body.reset(g_markup_escape_text(body.get(), -1));
        const dbus::GCharPtr title = validUtf8(options.title);

        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", kDefaultActionKey);
        g_variant_builder_add(&actions, "s", kDefaultActionLabel);
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // Lets the server show the application's name and icon from its desktop file.
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kAppId));
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", kAppName, guint32{0}, "",
                                             title.get(), body.get(), &actions, &hints, gint32{-1});

        g_dbus_connection_call(connection.get(), kBusName, kObjectPath, kInterface, "Notify",
                               parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                               static_cast<int>(timeouts.call.count()), cancellable.get(),
                               onNotifyReply, request);
    }

    // On the loop thread, so the id is known before any signal about it is
    // handled: the server answers Notify before it can emit ActionInvoked.
    static void onNotifyReply(GObject* source, GAsyncResult* res, gpointer data) {
        auto* request = static_cast<SendRequest*>(data);
        GError* error = nullptr;
        const dbus::VariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error));
        Impl* self = request->owner;
        bool quit = false;
        {
            std::lock_guard lock(self->mutex);
            if (reply) {
                guint32 id = 0;
                g_variant_get(reply.get(), "(u)", &id);
                self->userInfoById[id] = request->options.userInfo;
                request->result = ok();
            } else {
                request->result = fail(dbus::takeError(error));
            }
            request->done = true;
            --self->pending;
            quit = self->state == State::Stopping && self->pending == 0;
        }
        self->sent.notify_all();
        if (quit) g_main_loop_quit(self->loop);
    }

    static void onSignal(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                         const gchar* /*path*/, const gchar* /*interface*/, const gchar* signal,
                         GVariant* parameters, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (g_strcmp0(signal, "ActionInvoked") == 0 &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const gchar* key = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &key);
            NotificationResponseResult result;
            std::function<void(const NotificationResponseResult&)> callback;
            {
                std::lock_guard lock(self->mutex);
                const auto it = self->userInfoById.find(id);
                if (it == self->userInfoById.end()) return;  // not one of ours
                result.response.userInfo = it->second;
                callback = self->callback;
            }
            result.response.actionIdentifier =
                g_strcmp0(key, kDefaultActionKey) == 0 ? "DEFAULT_ACTION" : key;
            if (callback) callback(result);
        } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0;
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            std::lock_guard lock(self->mutex);
            self->userInfoById.erase(id);
        }
    }

    // On the loop thread: drops the subscriptions; the loop ends once no send
    // is in flight.
    static gboolean stopOnLoop(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        g_dbus_connection_signal_unsubscribe(self->connection.get(), self->actionSubscription);
        g_dbus_connection_signal_unsubscribe(self->connection.get(), self->closedSubscription);
        self->actionSubscription = self->closedSubscription = 0;
        bool quit = false;
        {
            std::lock_guard lock(self->mutex);
            quit = self->pending == 0;
        }
        if (quit) g_main_loop_quit(self->loop);
        return G_SOURCE_REMOVE;
    }
};

NotificationBackendDbus::NotificationBackendDbus() : NotificationBackendDbus(Timeouts{}) {}

NotificationBackendDbus::NotificationBackendDbus(Timeouts timeouts)
    : impl_(std::make_unique<Impl>(timeouts)) {}

NotificationBackendDbus::~NotificationBackendDbus() {
    shutdown();
}

Status NotificationBackendDbus::startup() {
    Impl& impl = *impl_;
    std::lock_guard lifecycle(impl.lifecycle);
    {
        std::lock_guard lock(impl.mutex);
        if (impl.state == Impl::State::Running) return ok();
        if (impl.state != Impl::State::NotStarted) {
            return fail("the notification service has been shut down");
        }
    }

    impl.cancellable.reset(g_cancellable_new());
    auto connection = dbus::connectSessionBus(impl.timeouts.connect);
    if (!connection) return fail(connection.error());
    impl.connection = std::move(*connection);

    const auto caps = impl.capabilities(impl.connection.get());
    if (!caps) {
        dbus::closeConnection(std::move(impl.connection));
        return fail(caps.error());
    }
    for (const std::string& cap : *caps) {
        if (cap == "body-markup") impl.bodyMarkup = true;
    }

    // Subscriptions deliver on the thread-default context at the time of
    // subscribing: ours, made current here before the loop thread takes it.
    impl.context = g_main_context_new();
    impl.loop = g_main_loop_new(impl.context, FALSE);
    g_main_context_push_thread_default(impl.context);
    impl.actionSubscription = g_dbus_connection_signal_subscribe(
        impl.connection.get(), kBusName, kInterface, "ActionInvoked", kObjectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, Impl::onSignal, &impl, nullptr);
    impl.closedSubscription = g_dbus_connection_signal_subscribe(
        impl.connection.get(), kBusName, kInterface, "NotificationClosed", kObjectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, Impl::onSignal, &impl, nullptr);
    g_main_context_pop_thread_default(impl.context);

    {
        std::lock_guard lock(impl.mutex);
        impl.state = Impl::State::Running;
    }
    impl.thread = std::thread(Impl::runLoop, &impl);
    return ok();
}

Status NotificationBackendDbus::shutdown() {
    Impl& impl = *impl_;
    std::lock_guard lifecycle(impl.lifecycle);
    {
        std::lock_guard lock(impl.mutex);
        if (impl.state != Impl::State::Running) {
            impl.state = Impl::State::Stopped;
            return ok();
        }
        impl.state = Impl::State::Stopping;
    }
    g_cancellable_cancel(impl.cancellable.get());
    g_main_context_invoke(impl.context, Impl::stopOnLoop, &impl);
    impl.thread.join();

    dbus::closeConnection(std::move(impl.connection));
    {
        std::lock_guard lock(impl.mutex);
        impl.state = Impl::State::Stopped;
        impl.userInfoById.clear();
        impl.callback = nullptr;
    }
    return ok();
}

Result<bool> NotificationBackendDbus::requestAuthorization() {
    return impl_->probe();
}

Result<bool> NotificationBackendDbus::checkAuthorization() {
    return impl_->probe();
}

Status NotificationBackendDbus::send(const NotificationOptions& options) {
    Impl& impl = *impl_;
    Impl::SendRequest request{&impl, options, ok(), false};
    {
        std::lock_guard lock(impl.mutex);
        if (impl.state != Impl::State::Running) {
            return fail("the notification service is not running");
        }
        impl.queue.push_back(&request);
        ++impl.pending;
    }
    g_main_context_invoke(impl.context, Impl::drainQueue, &impl);
    std::unique_lock lock(impl.mutex);
    impl.sent.wait(lock, [&] { return request.done; });
    return request.result;
}

void NotificationBackendDbus::onResponse(
    std::function<void(const NotificationResponseResult&)> callback) {
    std::lock_guard lock(impl_->mutex);
    impl_->callback = std::move(callback);
}

}  // namespace talvane
