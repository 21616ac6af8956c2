/*
 * Turns finished runs into desktop notifications and clicks on them into a request to open the
 * entry's log. A result passes the state and focus checks in notifyCompletion, is worded by
 * completionNotification and goes to the backend, which calls back into clicked and failed. Atomic
 * flags gate these paths, so start has to come before the first result that should be shown, and
 * nothing is posted once shutdown has begun.
 */
#include "notify/execution_notifications.h"

#include <fmt/format.h>

#include <utility>

#include "core/duration.h"
#include "core/log.h"
#include "core/text.h"
#include "core/texts.h"
#include "ports/app_window.h"
#include "ports/event_sink.h"

namespace talvane {

std::string notificationEntryName(std::string_view entryName, std::int64_t entryId) {
    const std::string text = toValidUtf8(entryName);
    std::string name;
    bool pendingSpace = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedChar c = decodeUtf8(text, pos);
        if (isUnicodeSpace(c.cp)) {
            // A space is owed only once the name has text, and is written only before the next
            // visible character. That trims both ends: "  a \t b " gives "a b".
            pendingSpace = !name.empty();
        } else {
            if (pendingSpace) name += ' ';
            pendingSpace = false;
            name.append(text, pos, c.length);
        }
        pos += c.length;
    }
    if (name.empty()) return fmt::format(texts::kNotificationEntryName, entryId);
    constexpr std::size_t kMaxCodePoints = 80;
    // Counted in code points, so the cut never splits a multi-byte character. A name of 80 stays
    // whole; one of 81 keeps its first 80 and gains the ellipsis.
    if (codePointCount(name) > kMaxCodePoints) {
        name = std::string(firstCodePoints(name, kMaxCodePoints)) + "…";
    }
    return name;
}

Notification completionNotification(std::string_view entryName, const ExecutionResult& result) {
    const std::string name = notificationEntryName(entryName, result.entryId);
    Notification n;
    if (result.status == RunStatus::Success) {
        n.title = texts::kNotificationSucceededTitle;
        n.body =
            fmt::format(texts::kNotificationSucceededBody, name, formatDuration(result.durationMs));
    } else {
        n.title = texts::kNotificationFailedTitle;
        n.body = fmt::format(texts::kNotificationFailedBody, name, result.exitCode);
    }
    n.entryId = result.entryId;
    return n;
}

ExecutionNotifications::ExecutionNotifications(AppWindow& window, EventSink& events,
                                               std::unique_ptr<NotificationBackend> backend)
    : window_(window), events_(events), backend_(std::move(backend)) {
    // The handlers capture the shared flag and not `this`, because the window keeps them after
    // this object is destroyed.
    window_.onBecameActive([active = active_] { *active = true; });
    window_.onResignedActive([active = active_] { *active = false; });
}

ExecutionNotifications::~ExecutionNotifications() {
    shutdown();
}

void ExecutionNotifications::start() {
    // The exchange lets only the first call through, and a start that follows shutdown never
    // reaches the backend.
    if (started_.exchange(true) || closing_) return;
    backend_->start({
        .clicked = [this](std::int64_t entryId) { clicked(entryId); },
        .failed = [this](NotificationBackend::Failure f, const Error& e) { failed(f, e); },
        .closed = {},
    });
}

void ExecutionNotifications::shutdown() {
    // closing_ is set before the backend stops, so new results and clicks are already turned away
    // meanwhile. It also makes the destructor's call do nothing after an explicit shutdown.
    if (closing_.exchange(true) || !started_ || unavailable_) return;
    const Status stopped = backend_->stop();
    if (!stopped) logError(std::string(texts::kNotificationsStopFailed) + stopped.error().message);
}

void ExecutionNotifications::notifyCompletion(const std::string& entryName,
                                              const ExecutionResult& result) {
    if (!started_ || unavailable_ || closing_) return;
    if (result.status != RunStatus::Success && result.status != RunStatus::Failed) return;
    // Both conditions must hold to stay silent: an active application whose windows are all
    // minimised still notifies.
    if (*active_ && window_.anyWindowInFront()) return;
    // Not taken only while the backend stops: nothing to tell then.
    (void)backend_->post(completionNotification(entryName, result));
}

void ExecutionNotifications::clicked(std::int64_t entryId) {
    if (closing_ || entryId <= 0) return;
    window_.bringMainWindowToFront();
    events_.openLog(entryId);
}

void ExecutionNotifications::failed(NotificationBackend::Failure failure, const Error& error) {
    using enum NotificationBackend::Failure;
    if (failure == Unavailable) {
        // From here on notifyCompletion returns early and shutdown skips stopping the backend.
        unavailable_ = true;
        logError(std::string(texts::kNotificationsUnavailable) + error.message);
    } else if (!closing_) {  // a failure caused by our own shutdown is not worth a line
        logError(std::string(failure == ServerGone ? texts::kNotificationServerGone
                                                   : texts::kNotificationNotPosted) +
                 error.message);
    }
}

}  // namespace talvane
