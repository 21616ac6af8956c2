#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

namespace talvane {

// One notification: what the server shows, and the entry a click on it opens.
struct Notification {
    std::string title;
    std::string body;
    std::int64_t entryId = 0;
    // How long the server shows it, in milliseconds; -1 leaves it to the
    // server (which may also keep it longer).
    int expireTimeoutMs = -1;
};

// The desktop's notification server, as the completion notifier uses it.
class NotificationBackend {
public:
    enum class Failure {
        Unavailable,  // start: no server answered the probe
        ServerGone,   // post: the server that answered is no longer there
        NotPosted,    // post: the server did not take the notification
    };
    // clicked and failed are set, closed may be empty; they run on the
    // backend's own thread, never after stop().
    struct Callbacks {
        std::function<void(std::int64_t entryId)> clicked;
        std::function<void(Failure, const Error&)> failed;
        // A notification posted here is gone from the server (it expired,
        // was dismissed or clicked); no click on it can come any more.
        std::function<void(std::int64_t entryId)> closed;
    };

    virtual ~NotificationBackend() = default;
    // Starts reaching the server without waiting for it. After an
    // Unavailable failure nothing is ever posted.
    virtual void start(Callbacks callbacks) = 0;
    // Hands one notification over without waiting; a post made before the
    // server has answered waits for it. Any thread, also during stop().
    // Answers whether it was taken: a notification taken reaches the server
    // (also when stop() follows at once), or its failure is reported; one
    // not taken (after stop() has begun, or with no server) is dropped.
    virtual bool post(Notification notification) = 0;
    // Ends the service; later posts are dropped.
    virtual Status stop() = 0;
};

}  // namespace talvane
