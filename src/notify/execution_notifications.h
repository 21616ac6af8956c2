#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "execution/execution_records.h"
#include "notify/completion_notifier.h"
#include "ports/notification_backend.h"

namespace talvane {

class AppWindow;
class EventSink;

// The entry name as a notification shows it: white-space runs folded to one
// space, trimmed, "入口 <id>" when empty, cut to 80 code points plus "…".
// Bytes that are not UTF-8 become U+FFFD.
std::string notificationEntryName(std::string_view entryName, std::int64_t entryId);

// The notification that reports one finished run.
Notification completionNotification(std::string_view entryName, const ExecutionResult& result);

// Picks the runs worth a notification (a success or a failure that ends
// while the program is not in front) and posts them; a click on one brings
// the main window back and emits "execution:open-log" with the entry id.
// Each failure is one log line.
//
// start() once while the application starts, shutdown() once when it ends
// (the destructor does it too). It owns no thread: the backend posts on its
// own loop and calls back from there. `window` and `events` must outlive this
// object; what it subscribes on `window` stays harmless after it is gone.
class ExecutionNotifications final : public CompletionNotifier {
public:
    ExecutionNotifications(AppWindow& window, EventSink& events,
                           std::unique_ptr<NotificationBackend> backend);
    ~ExecutionNotifications() override;
    ExecutionNotifications(const ExecutionNotifications&) = delete;
    ExecutionNotifications& operator=(const ExecutionNotifications&) = delete;

    void start() override;
    void shutdown() override;
    void notifyCompletion(const std::string& entryName, const ExecutionResult& result) override;

private:
    void clicked(std::int64_t entryId);
    void failed(NotificationBackend::Failure failure, const Error& error);

    AppWindow& window_;
    EventSink& events_;
    // No locks: flags only. `active_` follows the application events (shared
    // with their handlers); the others are set once and read on any thread.
    std::shared_ptr<std::atomic<bool>> active_ = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> started_{false};
    std::atomic<bool> unavailable_{false};
    std::atomic<bool> closing_{false};
    std::unique_ptr<NotificationBackend> backend_;
};

}  // namespace talvane
