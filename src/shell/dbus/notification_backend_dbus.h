#pragma once

#include <chrono>
#include <memory>

#include "ports/notification_backend.h"

namespace talvane {

// The desktop's notification server (org.freedesktop.Notifications) over
// GDBus, on a private session-bus connection served by a GLib main context
// and thread of its own: it needs no GTK main loop.
//
// start() returns at once; the thread connects and probes the server with
// GetCapabilities (no answer within the time limits: Unavailable), then runs
// its loop. post() hands the notification to that loop, which calls Notify
// asynchronously with a "default" action and the notification's expiry and
// keeps the server's id with the entry id; ActionInvoked(id, "default")
// reaches `clicked` with that entry id, NotificationClosed(id, …) `closed`. stop() cancels what is
// in flight, drops the subscription and joins the thread; the destructor does it too. The callbacks
// must not wait for the thread that calls stop().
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

    void start(Callbacks callbacks) override;
    bool post(Notification notification) override;
    Status stop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvane
