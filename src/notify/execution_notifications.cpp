#include "notify/execution_notifications.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "ports/app_window.h"
#include "ports/event_sink.h"

namespace talvane {

namespace {

constexpr std::size_t kMaxNameCodePoints = 80;

// Appends a code point as UTF-8.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads base-10 signed 64-bit text as a whole: an optional sign, then digits.
bool parseInt64(std::string_view text, std::int64_t& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string notificationEntryName(std::string_view entryName, std::int64_t entryId) {
    // Fold white-space runs into one space; drop them at both ends.
    std::string name;
    bool pendingSpace = false;
    for (std::size_t pos = 0; pos < entryName.size();) {
        const DecodedChar c = decodeUtf8(entryName, pos);
        pos += c.length;
        if (c.valid && isUnicodeSpace(c.cp)) {
            pendingSpace = !name.empty();
            continue;
        }
        if (pendingSpace) name += ' ';
        pendingSpace = false;
        appendUtf8(name, c.valid ? c.cp : char32_t{0xFFFD});
    }
    if (name.empty()) return fmt::format("入口 {}", entryId);
    if (codePointCount(name) > kMaxNameCodePoints) {
        name = std::string(firstCodePoints(name, kMaxNameCodePoints)) + "…";
    }
    return name;
}

NotificationOptions completionNotification(std::string_view entryName,
                                           const ExecutionResult& result,
                                           std::chrono::system_clock::time_point now) {
    const std::string name = notificationEntryName(entryName, result.entryId);
    NotificationOptions options;
    if (result.status == "success") {
        options.title = "任务执行成功";
        options.body = fmt::format("{}\n已完成，用时 {:.1f} 秒。点击查看执行日志。", name,
                                   static_cast<double>(result.durationMs) / 1000.0);
    } else {
        options.title = "任务执行失败";
        options.body =
            fmt::format("{}\n退出码 {}。点击查看错误信息和执行日志。", name, result.exitCode);
    }
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    options.id = fmt::format("execution-{}-{}", result.entryId, nanos);
    options.threadId = fmt::format("entry-{}", result.entryId);
    options.userInfo = {{"entryId", std::to_string(result.entryId)}};
    return options;
}

ExecutionNotifications::ExecutionNotifications(AppWindow& window, EventSink& events,
                                               std::unique_ptr<NotificationBackend> backend)
    : window_(window),
      events_(events),
      shared_(std::make_shared<Shared>()),
      backend_(std::move(backend)) {
    shared_->owner = this;
    window_.onBecameActive([shared = shared_] { shared->active = true; });
    window_.onResignedActive([shared = shared_] { shared->active = false; });
}

ExecutionNotifications::~ExecutionNotifications() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    shutdown();
}

bool ExecutionNotifications::isForeground() const {
    if (!shared_->active) return false;
    return window_.anyWindowInFront();
}

void ExecutionNotifications::openLog(std::int64_t entryId) {
    window_.bringMainWindowToFront();
    events_.emit(kExecutionOpenLogEvent, std::to_string(entryId));
}

void ExecutionNotifications::start() {
    {
        std::lock_guard lock(mutex_);
        if (availability_ != Availability::NotStarted || cancelled_) return;
        availability_ = Availability::Starting;
    }
    if (!spawn([this] { startService(); }, false)) {
        setAvailability(Availability::Unavailable);
        return;
    }
    // Subscribed here, before the run loop starts, so the first application
    // event is not missed while the service is still starting.
    window_.onStarted([shared = shared_] {
        std::lock_guard lock(shared->mutex);
        if (shared->startedSeen || shared->owner == nullptr) return;
        shared->startedSeen = true;
        shared->owner->onApplicationStarted();
    });
}

void ExecutionNotifications::startService() {
    const Status started = backend_->startup();
    if (!started) {
        logError("系统通知不可用: " + started.error().message);
        setAvailability(Availability::Unavailable);
        fireReady();
        return;
    }
    backend_->onResponse(
        [this](const NotificationResponseResult& result) { handleResponse(result); });
    setAvailability(Availability::Available);
}

void ExecutionNotifications::setAvailability(Availability availability) {
    {
        std::lock_guard lock(mutex_);
        availability_ = availability;
    }
    changed_.notify_all();
}

void ExecutionNotifications::onApplicationStarted() {
    spawn([this] { requestPermission(); }, false);
}

void ExecutionNotifications::requestPermission() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
                      [this] { return availability_ != Availability::Starting || cancelled_; });
    }
    // A service that failed to start has fired `ready` already.
    if (availability_ == Availability::Available) {
        const Result<bool> granted = backend_->requestAuthorization();
        if (!granted) {
            if (!closing_) logError("请求系统通知权限失败: " + granted.error().message);
        } else if (!*granted) {
            logError("系统通知未获授权，可在系统设置中允许 Talvane 发送通知");
        }
    }
    fireReady();
}

void ExecutionNotifications::fireReady() {
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
    changed_.notify_all();
}

bool ExecutionNotifications::waitReadyOrCancelled() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_ || cancelled_; });
    return !cancelled_;
}

bool ExecutionNotifications::cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool ExecutionNotifications::waitUntilReady(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ready_ || cancelled_; });
}

void ExecutionNotifications::waitForDeliveries() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
        for (const Task& task : tasks_) {
            if (task.delivery && !*task.done) return false;
        }
        return true;
    });
}

void ExecutionNotifications::notifyCompletion(const std::string& entryName,
                                              const ExecutionResult& result) {
    // While the service is still starting a delivery waits for `ready`,
    // which a failed start fires too.
    const Availability availability = availability_;
    if (availability == Availability::NotStarted || availability == Availability::Unavailable ||
        closing_) {
        return;
    }
    if (result.status != "success" && result.status != "failed") return;
    if (isForeground()) return;
    spawn([this, entryName, result] { deliver(entryName, result); }, true);
}

void ExecutionNotifications::deliver(const std::string& entryName, const ExecutionResult& result) {
    if (!waitReadyOrCancelled() || closing_ || cancelled()) return;
    if (availability_ != Availability::Available) return;

    const Result<bool> granted = backend_->checkAuthorization();
    if (!granted) {
        if (!closing_) logError("检查系统通知权限失败: " + granted.error().message);
        return;
    }
    if (!*granted || closing_ || cancelled()) return;
    if (isForeground()) return;

    const Status sent = backend_->send(completionNotification(entryName, result));
    // A failure caused by our own shutdown is not worth a line.
    if (!sent && !closing_) logError("发送任务完成通知失败: " + sent.error().message);
}

void ExecutionNotifications::handleResponse(const NotificationResponseResult& result) {
    if (!result.error.empty() || closing_) return;
    const std::string& action = result.response.actionIdentifier;
    if (action != "DEFAULT_ACTION" && action != "com.apple.UNNotificationDefaultActionIdentifier") {
        return;
    }
    const auto it = result.response.userInfo.find("entryId");
    if (it == result.response.userInfo.end()) return;
    std::int64_t entryId = 0;
    if (!parseInt64(it->second, entryId) || entryId <= 0) return;
    openLog(entryId);
}

bool ExecutionNotifications::spawn(std::function<void()> fn, bool delivery) {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return false;
        // Reap the tasks that have ended, so a long session keeps no list.
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            if (*it->done) {
                finished.push_back(std::move(it->thread));
                it = tasks_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<bool>(false);
        try {
            std::thread thread([this, fn = std::move(fn), done] {
                fn();
                {
                    std::lock_guard lock(mutex_);
                    *done = true;
                }
                changed_.notify_all();
            });
            tasks_.push_back(Task{std::move(thread), std::move(done), delivery});
        } catch (const std::system_error& error) {
            logError(std::string("无法启动后台任务: ") + error.what());
            return false;
        }
    }
    for (std::thread& thread : finished) thread.join();
    return true;
}

void ExecutionNotifications::shutdown() {
    std::lock_guard serial(shutdownMutex_);
    closing_ = true;
    {
        std::lock_guard lock(mutex_);
        if (shutdownDone_) return;
        shutdownDone_ = true;
        cancelled_ = true;  // ctx ends: waiting deliveries return
    }
    changed_.notify_all();

    std::vector<std::thread> threads;
    {
        std::unique_lock lock(mutex_);
        for (Task& task : tasks_) threads.push_back(std::move(task.thread));
        tasks_.clear();
        // A service start still running ends within the backend's own time
        // limits; its outcome decides whether there is a service to stop.
        changed_.wait(lock, [this] { return availability_ != Availability::Starting; });
    }
    if (availability_ == Availability::Available) {
        const Status stopped = backend_->shutdown();
        if (!stopped) logError("关闭系统通知失败: " + stopped.error().message);
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace talvane
