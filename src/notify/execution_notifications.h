#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "execution/execution_records.h"
#include "notify/completion_notifier.h"
#include "ports/notification_backend.h"

namespace talvane {

class AppWindow;
class EventSink;

// The notification that reports one finished run: title, body, identifier,
// thread and user info. `now` only feeds the identifier.
NotificationOptions completionNotification(
    std::string_view entryName, const ExecutionResult& result,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The entry name as a notification shows it: white-space runs folded to one
// space, trimmed, "入口 <id>" when empty, cut to 80 code points plus "…".
// Bytes that are not UTF-8 become U+FFFD.
std::string notificationEntryName(std::string_view entryName, std::int64_t entryId);

// Posts a system notification when a run ends while the user is not looking
// at the program, and turns a click on it into "execution:open-log".
//
// Lifecycle: made with the main window; start() once while the application
// starts up; shutdown() once when it ends (the destructor does it too).
// start() does not wait for the notification service: the backend starts on
// a background thread, so no D-Bus round trip happens on the caller's thread.
//
// Every background task (service start, permission request, deliveries) is a
// thread owned by this object and joined by shutdown(). `window` and `events`
// must outlive this object; the callbacks it subscribes on `window` stay
// harmless after it is gone.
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

    // The response callback registered with the backend.
    void handleResponse(const NotificationResponseResult& result);

    // Waits until the permission request has ended (or the service failed to
    // start, or shutdown began); false when the timeout passed first.
    bool waitUntilReady(std::chrono::milliseconds timeout);
    // Waits until every delivery started so far has ended.
    void waitForDeliveries();

private:
    enum class Availability { NotStarted, Starting, Available, Unavailable };

    // State that the application-event handlers share with this object; the
    // handlers keep it alive, so they stay safe after this object is gone.
    struct Shared {
        std::atomic<bool> active{true};
        std::mutex mutex;                         // guards owner
        ExecutionNotifications* owner = nullptr;  // null once this object is gone
        bool startedSeen = false;                 // guarded by mutex
    };

    struct Task {
        std::thread thread;
        std::shared_ptr<bool> done;  // guarded by mutex_
        bool delivery = false;
    };

    bool isForeground() const;
    void openLog(std::int64_t entryId);
    void startService();
    void requestPermission();
    void deliver(const std::string& entryName, const ExecutionResult& result);
    void onApplicationStarted();
    // Starts fn on a thread of its own unless shutdown has begun.
    bool spawn(std::function<void()> fn, bool delivery);
    void fireReady();
    void setAvailability(Availability availability);
    // Waits for `ready` or the end of ctx; true when ready fired first.
    bool waitReadyOrCancelled();
    bool cancelled();

    AppWindow& window_;
    EventSink& events_;
    std::shared_ptr<Shared> shared_;
    std::atomic<bool> closing_{false};
    std::atomic<Availability> availability_{Availability::NotStarted};

    // mutex_ guards ready_, cancelled_ (the end of ctx), shutdownDone_, tasks_
    // and the tasks' done flags, and orders changes of availability_ with the
    // waits on changed_. It is never held while calling the backend, the
    // window or the event sink, nor while joining a thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool cancelled_ = false;
    bool shutdownDone_ = false;
    std::vector<Task> tasks_;

    std::mutex shutdownMutex_;  // serialises shutdown() calls
    // Declared last: destroyed first, while the members its callback reads
    // are still alive.
    std::unique_ptr<NotificationBackend> backend_;
};

}  // namespace talvane
