#include "notify/execution_notifications.h"

#include <fmt/format.h>

#include <utility>

#include "core/log.h"
#include "core/text.h"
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
            pendingSpace = !name.empty();
        } else {
            if (pendingSpace) name += ' ';
            pendingSpace = false;
            name.append(text, pos, c.length);
        }
        pos += c.length;
    }
    if (name.empty()) return fmt::format("入口 {}", entryId);
    constexpr std::size_t kMaxCodePoints = 80;
    if (codePointCount(name) > kMaxCodePoints) {
        name = std::string(firstCodePoints(name, kMaxCodePoints)) + "…";
    }
    return name;
}

Notification completionNotification(std::string_view entryName, const ExecutionResult& result,
                                    std::chrono::system_clock::time_point now) {
    const std::string name = notificationEntryName(entryName, result.entryId);
    Notification n;
    if (result.status == RunStatus::Success) {
        n.title = "任务执行成功";
        n.body = fmt::format("{}\n已完成，用时 {:.1f} 秒。点击查看执行日志。", name,
                             static_cast<double>(result.durationMs) / 1000.0);
    } else {
        n.title = "任务执行失败";
        n.body = fmt::format("{}\n退出码 {}。点击查看错误信息和执行日志。", name, result.exitCode);
    }
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    n.id = fmt::format("execution-{}-{}", result.entryId, nanos);
    n.threadId = fmt::format("entry-{}", result.entryId);
    n.entryId = result.entryId;
    return n;
}

ExecutionNotifications::ExecutionNotifications(AppWindow& window, EventSink& events,
                                               std::unique_ptr<NotificationBackend> backend)
    : window_(window), events_(events), backend_(std::move(backend)) {
    window_.onBecameActive([active = active_] { *active = true; });
    window_.onResignedActive([active = active_] { *active = false; });
}

ExecutionNotifications::~ExecutionNotifications() {
    shutdown();
}

void ExecutionNotifications::start() {
    if (started_.exchange(true) || closing_) return;
    backend_->start({
        .clicked = [this](std::int64_t entryId) { clicked(entryId); },
        .failed = [this](NotificationBackend::Failure f, const Error& e) { failed(f, e); },
    });
}

void ExecutionNotifications::shutdown() {
    if (closing_.exchange(true) || !started_ || unavailable_) return;
    const Status stopped = backend_->stop();
    if (!stopped) logError("关闭系统通知失败: " + stopped.error().message);
}

void ExecutionNotifications::notifyCompletion(const std::string& entryName,
                                              const ExecutionResult& result) {
    if (!started_ || unavailable_ || closing_) return;
    if (result.status != RunStatus::Success && result.status != RunStatus::Failed) return;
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
        unavailable_ = true;
        logError("系统通知不可用: " + error.message);
    } else if (!closing_) {  // a failure caused by our own shutdown is not worth a line
        logError((failure == ServerGone ? "发送任务完成通知失败，通知服务已退出: "
                                        : "发送任务完成通知失败: ") +
                 error.message);
    }
}

}  // namespace talvane
