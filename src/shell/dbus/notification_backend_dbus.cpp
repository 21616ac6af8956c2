#include "shell/dbus/notification_backend_dbus.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/app_id.h"
#include "core/texts.h"
#include "shell/dbus/session_bus.h"

namespace talvane {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";
// The failure of a post taken while the service stopped before it could send.

// Text a D-Bus string may carry: valid UTF-8.
dbus::GCharPtr validUtf8(const std::string& text) {
    return dbus::GCharPtr(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
}

// The server's name has no owner any more, or the bus itself went away.
bool serverGone(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

}  // namespace

struct NotificationBackendDbus::Impl {
    enum class State { NotStarted, Running, Stopped };
    struct Call {  // a Notify call in flight
        Impl* self;
        std::int64_t entryId;
    };

    explicit Impl(Timeouts t) : timeouts(t) {}
    ~Impl() {
        stop();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    const Timeouts timeouts;
    GMainContext* const context = g_main_context_new();
    GMainLoop* const loop = g_main_loop_new(context, FALSE);
    const dbus::ObjectPtr<GCancellable> cancellable{g_cancellable_new()};

    std::mutex lifecycle;  // serialises start() and stop(), the only writers of `state`
    std::atomic<State> state{State::NotStarted};
    std::thread thread;
    Callbacks callbacks;  // set before the thread starts, then used by it alone
    // Guards `posts`, the notifications on their way to the loop, and
    // `accepting`, whether post() takes more. (Handing them over through GLib
    // alone would hide the order from race checkers.)
    std::mutex postsMutex;
    std::deque<Notification> posts;
    bool accepting = false;
    // Also guarded by postsMutex: set by the loop thread once connecting has
    // ended, so that stop() cancels only a connection still being made.
    bool connectEnded = false;

    // The loop thread's own.
    dbus::ObjectPtr<GDBusConnection> connection;
    guint subscription = 0;
    bool bodyMarkup = false;
    int inFlight = 0;
    bool reportedUnavailable = false;
    std::map<guint32, std::int64_t> entryById;

    void start(Callbacks cb) {
        std::lock_guard lock(lifecycle);
        if (state != State::NotStarted) return;
        callbacks = std::move(cb);
        try {
            {
                std::lock_guard posting(postsMutex);
                accepting = true;
            }
            thread = std::thread([this] { run(); });
            state = State::Running;
        } catch (const std::system_error& error) {
            std::lock_guard posting(postsMutex);
            accepting = false;
            state = State::Stopped;
            callbacks.failed(Failure::Unavailable, Error(ErrorKind::System, error.what()));
        }
    }

    // Posts taken before stop() still go out: the loop sends what waits and
    // flushes the connection before it quits. Only a connection still being
    // made is cancelled (what waits then fails as Unavailable).
    void stop() {
        std::lock_guard lock(lifecycle);
        if (state.exchange(State::Stopped) != State::Running) return;
        {
            std::lock_guard posting(postsMutex);
            accepting = false;
            if (!connectEnded) g_cancellable_cancel(cancellable.get());
        }
        g_main_context_invoke(context, sendAndQuit, this);
        thread.join();
    }

    bool post(Notification notification) {
        {
            std::lock_guard lock(postsMutex);
            if (!accepting) return false;
            posts.push_back(std::move(notification));
        }
        g_main_context_invoke(context, drainPosts, this);
        return true;
    }

    void run() {
        g_main_context_push_thread_default(context);
        bool connected = connect();
        {
            std::lock_guard posting(postsMutex);
            connectEnded = true;
            // A stop that came while connecting cancelled: no loop then.
            if (g_cancellable_is_cancelled(cancellable.get())) connected = false;
        }
        if (connected) {
            g_main_loop_run(loop);
            // What was sent is on its way; replies no longer matter.
            g_cancellable_cancel(cancellable.get());
            g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
            while (inFlight > 0) g_main_context_iteration(context, TRUE);  // cancelled: prompt
        }
        while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
        reportUnsent();
        g_main_context_pop_thread_default(context);
        dbus::closeConnection(std::move(connection));
    }

    // Connects and probes the server; posts wait on the context meanwhile.
    bool connect() {
        auto bus = dbus::connectSessionBus(timeouts.connect, cancellable.get());
        if (!bus) return unavailable(bus.error());
        GError* error = nullptr;
        const dbus::VariantPtr caps(g_dbus_connection_call_sync(
            bus->get(), kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeouts.call.count()),
            cancellable.get(), &error));
        if (!caps) {
            dbus::closeConnection(std::move(*bus));
            return unavailable(dbus::takeError(error));
        }
        const gchar** list = nullptr;
        g_variant_get(caps.get(), "(^a&s)", &list);
        bodyMarkup = g_strv_contains(list, "body-markup");
        g_free(list);
        connection = std::move(*bus);
        // Signals arrive on the thread-default context: ours.
        subscription = g_dbus_connection_signal_subscribe(
            connection.get(), kBusName, kInterface, nullptr, kObjectPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
        return true;
    }

    // Posts that were taken but never sent: the server was unavailable (and
    // said so once) or the service stopped before the connection was made.
    void reportUnsent() {
        std::deque<Notification> unsent;
        {
            std::lock_guard lock(postsMutex);
            unsent.swap(posts);
        }
        if (reportedUnavailable) return;
        for (std::size_t i = 0; i < unsent.size(); ++i) {
            callbacks.failed(Failure::NotPosted,
                             Error(ErrorKind::System, texts::kNotificationServiceStopped));
        }
    }

    bool unavailable(const Error& error) {
        if (!g_cancellable_is_cancelled(cancellable.get())) {
            callbacks.failed(Failure::Unavailable, error);
            reportedUnavailable = true;
        }
        return false;
    }

    static gboolean sendAndQuit(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        drainPosts(self);
        if (self->connection) {
            (void)g_dbus_connection_flush_sync(self->connection.get(), nullptr, nullptr);
        }
        g_main_loop_quit(self->loop);
        return G_SOURCE_REMOVE;
    }

    static gboolean drainPosts(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::deque<Notification> ready;
        {
            std::lock_guard lock(self->postsMutex);
            ready.swap(self->posts);
        }
        if (!self->connection || g_cancellable_is_cancelled(self->cancellable.get())) {
            return G_SOURCE_REMOVE;
        }
        for (const Notification& notification : ready) self->notify(notification);
        return G_SOURCE_REMOVE;
    }

    void notify(const Notification& notification) {
        // The body is markup for servers that say so; our text is plain.
        dbus::GCharPtr body = validUtf8(notification.body);
        if (bodyMarkup) body.reset(g_markup_escape_text(body.get(), -1));
        const dbus::GCharPtr title = validUtf8(notification.title);
        const std::string actionLabel(texts::kNotificationAction);
        const gchar* const actions[] = {kDefaultAction, actionLabel.c_str(), nullptr};
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // Lets the server show the application's name and icon from its desktop file.
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kAppId));
        ++inFlight;
        g_dbus_connection_call(
            connection.get(), kBusName, kObjectPath, kInterface, "Notify",
            g_variant_new("(susss^asa{sv}i)", "Talvane", guint32{0}, "", title.get(), body.get(),
                          actions, &hints, gint32{notification.expireTimeoutMs}),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeouts.call.count()),
            cancellable.get(), onNotified, new Call{this, notification.entryId});
    }

    // On the loop thread, so the id is known before a signal about it is
    // handled: the server answers Notify before it can emit ActionInvoked.
    static void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Call> call(static_cast<Call*>(data));
        Impl* self = call->self;
        --self->inFlight;
        GError* error = nullptr;
        const dbus::VariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        if (reply) {
            guint32 id = 0;
            g_variant_get(reply.get(), "(u)", &id);
            self->entryById[id] = call->entryId;
        } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);  // our own stop
        } else {
            const Failure failure = serverGone(error) ? Failure::ServerGone : Failure::NotPosted;
            self->callbacks.failed(failure, dbus::takeError(error));
        }
    }

    static void onSignal(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                         const gchar* /*path*/, const gchar* /*interface*/, const gchar* signal,
                         GVariant* parameters, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        auto& entryById = self->entryById;
        guint32 id = 0;
        if (g_strcmp0(signal, "ActionInvoked") == 0 &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            const gchar* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            const auto it = entryById.find(id);  // other ids are not ours
            if (it != entryById.end() && g_strcmp0(action, kDefaultAction) == 0) {
                self->callbacks.clicked(it->second);
            }
        } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            g_variant_get_child(parameters, 0, "u", &id);
            const auto it = entryById.find(id);
            if (it == entryById.end()) return;
            const std::int64_t entryId = it->second;
            entryById.erase(it);
            if (self->callbacks.closed) self->callbacks.closed(entryId);
        }
    }
};

NotificationBackendDbus::NotificationBackendDbus() : NotificationBackendDbus(Timeouts{}) {}

NotificationBackendDbus::NotificationBackendDbus(Timeouts timeouts)
    : impl_(std::make_unique<Impl>(timeouts)) {}

NotificationBackendDbus::~NotificationBackendDbus() = default;

void NotificationBackendDbus::start(Callbacks callbacks) {
    impl_->start(std::move(callbacks));
}

bool NotificationBackendDbus::post(Notification notification) {
    return impl_->post(std::move(notification));
}

Status NotificationBackendDbus::stop() {
    impl_->stop();
    return ok();
}

}  // namespace talvane
