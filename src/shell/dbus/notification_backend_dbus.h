#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "ports/notification_backend.h"

namespace talvane {

// The desktop's notification server (org.freedesktop.Notifications) over
// GDBus, on a private session-bus connection and a GLib main context and
// thread of its own: it needs no GTK main loop.
//
// startup() connects and asks the server for its capabilities; no server
// answering is an error, within the time limits. Permission is granted when
// the server answers. send() posts with a "default" action and remembers the
// notification id with the user info; ActionInvoked(id, "default") reaches the
// response callback, on the backend's thread, as "DEFAULT_ACTION" with that
// user info. shutdown() drops the subscriptions, cancels calls in flight and
// joins the thread. Every method may be called from any thread, shutdown()
// also while other calls are in progress (they then fail promptly). The
// response callback must not wait for the thread that calls shutdown().
class NotificationBackendDbus final : public NotificationBackend {
public:
    struct Timeouts {
        std::chrono::milliseconds connect{5000};  // reaching the session bus
        std::chrono::milliseconds call{10000};    // each call to the server
    };

    NotificationBackendDbus();
    explicit NotificationBackendDbus(Timeouts timeouts);
    ~NotificationBackendDbus() override;
    NotificationBackendDbus(const NotificationBackendDbus&) = delete;
    NotificationBackendDbus& operator=(const NotificationBackendDbus&) = delete;

    Status startup() override;
    Status shutdown() override;
    Result<bool> requestAuthorization() override;
    Result<bool> checkAuthorization() override;
    Status send(const NotificationOptions& options) override;
    void onResponse(std::function<void(const NotificationResponseResult&)> callback) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvane
