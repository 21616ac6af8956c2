#include "notify/execution_notifications.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "notify_fakes.h"
#include "stderr_capture.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindow;
using testing::logMessage;
using testing::RecordingSink;
using testing::StderrCapture;

// What a FakeBackend answers and what it saw; shared with the test because
// the notifier owns the backend.
struct BackendScript {
    std::mutex mutex;  // guards every field
    Status startup = ok();
    Status shutdown = ok();
    Result<bool> request = true;
    Result<bool> check = true;
    Status send = ok();
    std::function<void()> onCheck;  // runs inside checkAuthorization
    std::vector<NotificationOptions> sent;
    int startups = 0;
    int shutdowns = 0;
    int checks = 0;
    int requests = 0;
    std::function<void(const NotificationResponseResult&)> callback;

    void respond(const NotificationResponseResult& result) {
        std::function<void(const NotificationResponseResult&)> copy;
        {
            std::lock_guard lock(mutex);
            copy = callback;
        }
        ASSERT_TRUE(copy) << "no response callback registered";
        copy(result);
    }
};

class FakeBackend final : public NotificationBackend {
public:
    explicit FakeBackend(std::shared_ptr<BackendScript> script) : script_(std::move(script)) {}

    Status startup() override {
        std::lock_guard lock(script_->mutex);
        ++script_->startups;
        return script_->startup;
    }
    Status shutdown() override {
        std::lock_guard lock(script_->mutex);
        ++script_->shutdowns;
        return script_->shutdown;
    }
    Result<bool> requestAuthorization() override {
        std::lock_guard lock(script_->mutex);
        ++script_->requests;
        return script_->request;
    }
    Result<bool> checkAuthorization() override {
        std::function<void()> hook;
        Result<bool> answer = false;
        {
            std::lock_guard lock(script_->mutex);
            ++script_->checks;
            hook = script_->onCheck;
            answer = script_->check;
        }
        if (hook) hook();
        return answer;
    }
    Status send(const NotificationOptions& options) override {
        std::lock_guard lock(script_->mutex);
        script_->sent.push_back(options);
        return script_->send;
    }
    void onResponse(std::function<void(const NotificationResponseResult&)> callback) override {
        std::lock_guard lock(script_->mutex);
        script_->callback = std::move(callback);
    }

private:
    std::shared_ptr<BackendScript> script_;
};

ExecutionResult runResult(std::int64_t id, const std::string& status, int exitCode = 0,
                          std::int64_t durationMs = 0) {
    ExecutionResult result;
    result.entryId = id;
    result.status = status;
    result.exitCode = exitCode;
    result.durationMs = durationMs;
    return result;
}

std::vector<std::string> messages(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(logMessage(line));
    return out;
}

// A notifier over fakes, started and ready (the permission request done).
struct Harness {
    std::shared_ptr<BackendScript> script = std::make_shared<BackendScript>();
    FakeWindow window;
    RecordingSink events;
    std::unique_ptr<ExecutionNotifications> notifier;

    void make() {
        notifier = std::make_unique<ExecutionNotifications>(window, events,
                                                            std::make_unique<FakeBackend>(script));
    }
    void startReady() {
        make();
        notifier->start();
        window.fireStarted();
        ASSERT_TRUE(notifier->waitUntilReady(30s));
    }
    std::vector<NotificationOptions> sent() {
        std::lock_guard lock(script->mutex);
        return script->sent;
    }
};

TEST(CompletionNotification, NameIsFoldedTrimmedAndCut) {
    const std::string hundred = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "字";
        return s;
    }();
    const std::string eighty = hundred.substr(0, 80 * 3);
    const std::string exactly80(80, 'a');
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"  Build \t  all\n ", "Build all"},
        {"a\u3000\u00a0b\u2003", "a b"},
        {"", "入口 7"},
        {" \t\u3000", "入口 7"},
        {hundred, eighty + "…"},
        {exactly80, exactly80},
        {std::string(79, 'a') + " " + "bc", std::string(79, 'a') + " …"},
        {"bad\xFFname", "bad\uFFFDname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notificationEntryName(c.name, 7), c.expected);
    }
}

TEST(CompletionNotification, TitlesBodiesAndIdentifiers) {
    const auto at =
        std::chrono::system_clock::time_point(std::chrono::nanoseconds(1700000000123456789));
    struct Case {
        ExecutionResult result;
        std::string title;
        std::string body;
    };
    const Case cases[] = {
        {runResult(7, "success", 0, 1234), "任务执行成功",
         "Build all\n已完成，用时 1.2 秒。点击查看执行日志。"},
        {runResult(7, "success", 0, 0), "任务执行成功",
         "Build all\n已完成，用时 0.0 秒。点击查看执行日志。"},
        {runResult(7, "success", 0, 61050), "任务执行成功",
         "Build all\n已完成，用时 61.0 秒。点击查看执行日志。"},
        {runResult(7, "failed", -1, 5), "任务执行失败",
         "Build all\n退出码 -1。点击查看错误信息和执行日志。"},
        {runResult(7, "failed", 127, 5), "任务执行失败",
         "Build all\n退出码 127。点击查看错误信息和执行日志。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const NotificationOptions options = completionNotification(" Build  all ", c.result, at);
        EXPECT_EQ(options.title, c.title);
        EXPECT_EQ(options.body, c.body);
        EXPECT_EQ(options.id, "execution-7-1700000000123456789");
        EXPECT_EQ(options.threadId, "entry-7");
        EXPECT_EQ(options.userInfo, (std::map<std::string, std::string>{{"entryId", "7"}}));
    }
}

// Whether a finished run is posted, by status, where the user is looking,
// the permission and shutdown.
TEST(ExecutionNotifications, PostsOnlyFinishedRunsTheUserIsNotLookingAt) {
    enum class Permission { Granted, Denied, Unreadable };
    struct Case {
        const char* what;
        const char* status;
        bool active;
        bool inFront;
        std::deque<bool> answers;  // foreground answers before inFront
        Permission permission;
        bool closing;
        bool posted;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"success in background",
         "success",
         false,
         false,
         {},
         Permission::Granted,
         false,
         true,
         {}},
        {"failure in background", "failed", false, true, {}, Permission::Granted, false, true, {}},
        {"stopped run", "stopped", false, false, {}, Permission::Granted, false, false, {}},
        {"unknown status", "running", false, false, {}, Permission::Granted, false, false, {}},
        {"active with window in front",
         "success",
         true,
         true,
         {},
         Permission::Granted,
         false,
         false,
         {}},
        {"active, only window minimised",
         "success",
         true,
         false,
         {},
         Permission::Granted,
         false,
         true,
         {}},
        {"came to front while waiting",
         "failed",
         true,
         false,
         {false, true},
         Permission::Granted,
         false,
         false,
         {}},
        {"permission not granted",
         "success",
         false,
         false,
         {},
         Permission::Denied,
         false,
         false,
         {}},
        {"permission unreadable",
         "success",
         false,
         false,
         {},
         Permission::Unreadable,
         false,
         false,
         {"检查系统通知权限失败: cannot read"}},
        {"after shutdown", "success", false, false, {}, Permission::Granted, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        if (c.permission == Permission::Denied) h.script->check = false;
        if (c.permission == Permission::Unreadable) h.script->check = fail("cannot read");
        ASSERT_NO_FATAL_FAILURE(h.startReady());
        h.window.inFront = c.inFront;
        h.window.queueAnswers(c.answers);
        if (!c.active) h.window.fireResignedActive();

        StderrCapture capture;
        if (c.closing) h.notifier->shutdown();
        h.notifier->notifyCompletion(" Build  all ", runResult(9, c.status, 3, 1500));
        h.notifier->waitForDeliveries();
        EXPECT_EQ(messages(capture.lines()), c.log);

        const auto sent = h.sent();
        ASSERT_EQ(sent.size(), c.posted ? 1U : 0U);
        if (c.posted) {
            EXPECT_EQ(sent[0].threadId, "entry-9");
            EXPECT_EQ(sent[0].body.substr(0, 10), "Build all\n");
        }
    }
}

TEST(ExecutionNotifications, ActiveFlagFollowsApplicationEvents) {
    Harness h;
    ASSERT_NO_FATAL_FAILURE(h.startReady());
    h.window.inFront = true;
    h.window.fireResignedActive();
    h.notifier->notifyCompletion("a", runResult(1, "success"));
    h.notifier->waitForDeliveries();
    h.window.fireBecameActive();
    h.notifier->notifyCompletion("b", runResult(2, "success"));
    h.notifier->waitForDeliveries();
    const auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].threadId, "entry-1");
}

TEST(ExecutionNotifications, StartupAndShutdownLogLines) {
    struct Case {
        const char* what;
        Result<bool> request;
        Status send;
        Status shutdown;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"all well", true, ok(), ok(), {}},
        {"permission refused",
         false,
         ok(),
         ok(),
         {"系统通知未获授权，可在系统设置中允许 Talvane 发送通知"}},
        {"permission request fails",
         fail("no dialog"),
         ok(),
         ok(),
         {"请求系统通知权限失败: no dialog"}},
        {"post fails", true, fail("server gone"), ok(), {"发送任务完成通知失败: server gone"}},
        {"stop fails", true, ok(), fail("stuck"), {"关闭系统通知失败: stuck"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StderrCapture capture;
        Harness h;
        h.script->request = c.request;
        h.script->send = c.send;
        h.script->shutdown = c.shutdown;
        ASSERT_NO_FATAL_FAILURE(h.startReady());
        h.notifier->notifyCompletion("x", runResult(4, "success"));
        h.notifier->waitForDeliveries();
        h.notifier->shutdown();
        EXPECT_EQ(messages(capture.lines()), c.log);
        std::lock_guard lock(h.script->mutex);
        EXPECT_EQ(h.script->requests, 1);
        EXPECT_EQ(h.script->shutdowns, 1);
    }
}

TEST(ExecutionNotifications, ServiceThatCannotStartLogsOnceAndPostsNothing) {
    StderrCapture capture;
    Harness h;
    h.script->startup = fail("no server on the bus");
    h.make();
    h.notifier->start();
    h.window.fireStarted();
    h.window.fireStarted();
    EXPECT_TRUE(h.notifier->waitUntilReady(30s));
    h.notifier->notifyCompletion("x", runResult(4, "failed", 1));
    h.notifier->waitForDeliveries();
    h.notifier->shutdown();
    h.notifier.reset();

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(logMessage(lines[0]), "系统通知不可用: no server on the bus");
    EXPECT_EQ(lines[0].substr(4, 1), "/");  // date prefix
    std::lock_guard lock(h.script->mutex);
    EXPECT_TRUE(h.script->sent.empty());
    EXPECT_EQ(h.script->requests, 0);
    EXPECT_EQ(h.script->checks, 0);
    EXPECT_EQ(h.script->shutdowns, 0);
}

TEST(ExecutionNotifications, DeliveriesWaitingForReadyEndAtShutdown) {
    StderrCapture capture;
    Harness h;
    h.make();
    h.notifier->start();
    // No application-started event: the permission is never requested, so
    // `ready` never fires and both deliveries wait.
    h.notifier->notifyCompletion("a", runResult(1, "success"));
    h.notifier->notifyCompletion("b", runResult(2, "failed", 2));
    EXPECT_FALSE(h.notifier->waitUntilReady(0ms));
    h.notifier->shutdown();

    EXPECT_TRUE(capture.lines().empty());
    std::lock_guard lock(h.script->mutex);
    EXPECT_TRUE(h.script->sent.empty());
    EXPECT_EQ(h.script->checks, 0);
    EXPECT_EQ(h.script->shutdowns, 1);
}

TEST(ExecutionNotifications, NothingBeforeStartAndPermissionRequestedOnce) {
    Harness h;
    h.make();
    h.notifier->notifyCompletion("a", runResult(1, "success"));  // not started: ignored
    h.notifier->start();
    h.window.fireStarted();
    h.window.fireStarted();
    ASSERT_TRUE(h.notifier->waitUntilReady(30s));
    h.notifier->notifyCompletion("b", runResult(2, "success"));
    h.notifier->waitForDeliveries();
    h.notifier.reset();  // the destructor shuts down
    std::lock_guard lock(h.script->mutex);
    EXPECT_EQ(h.script->requests, 1);
    EXPECT_EQ(h.script->shutdowns, 1);
    ASSERT_EQ(h.script->sent.size(), 1U);
    EXPECT_EQ(h.script->sent[0].threadId, "entry-2");
}

TEST(ExecutionNotifications, ClickOpensTheLogOfAPositiveEntryId) {
    struct Case {
        const char* what;
        std::string error;
        std::string action;
        std::map<std::string, std::string> userInfo;
        std::string expectedData;  // empty: ignored
    };
    const Case cases[] = {
        {"click", "", "DEFAULT_ACTION", {{"entryId", "42"}}, "42"},
        {"click (other platform)",
         "",
         "com.apple.UNNotificationDefaultActionIdentifier",
         {{"entryId", "9223372036854775807"}},
         "9223372036854775807"},
        {"explicit plus sign", "", "DEFAULT_ACTION", {{"entryId", "+5"}}, "5"},
        {"zero", "", "DEFAULT_ACTION", {{"entryId", "0"}}, ""},
        {"negative", "", "DEFAULT_ACTION", {{"entryId", "-3"}}, ""},
        {"not a number", "", "DEFAULT_ACTION", {{"entryId", "abc"}}, ""},
        {"trailing text", "", "DEFAULT_ACTION", {{"entryId", "12a"}}, ""},
        {"blank around", "", "DEFAULT_ACTION", {{"entryId", " 12"}}, ""},
        {"too large", "", "DEFAULT_ACTION", {{"entryId", "9223372036854775808"}}, ""},
        {"absent", "", "DEFAULT_ACTION", {{"other", "42"}}, ""},
        {"other action", "", "dismiss", {{"entryId", "42"}}, ""},
        {"failure", "broken", "DEFAULT_ACTION", {{"entryId", "42"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        ASSERT_NO_FATAL_FAILURE(h.startReady());
        NotificationResponseResult result;
        result.error = c.error;
        result.response.actionIdentifier = c.action;
        result.response.userInfo = c.userInfo;
        h.script->respond(result);
        const auto events = h.events.events();
        if (c.expectedData.empty()) {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(h.window.broughtToFront, 0);
        } else {
            ASSERT_EQ(events.size(), 1U);
            EXPECT_EQ(events[0].first, "execution:open-log");
            EXPECT_EQ(events[0].second, c.expectedData);
            EXPECT_EQ(h.window.broughtToFront, 1);
        }
    }
}

TEST(ExecutionNotifications, ClickAfterShutdownIsIgnored) {
    Harness h;
    ASSERT_NO_FATAL_FAILURE(h.startReady());
    h.notifier->shutdown();
    NotificationResponseResult result;
    result.response.actionIdentifier = "DEFAULT_ACTION";
    result.response.userInfo = {{"entryId", "42"}};
    h.script->respond(result);
    EXPECT_TRUE(h.events.events().empty());
    EXPECT_EQ(h.window.broughtToFront, 0);
}

TEST(ExecutionNotifications, WindowEventsAfterTheNotifierIsGoneAreHarmless) {
    Harness h;
    ASSERT_NO_FATAL_FAILURE(h.startReady());
    h.notifier.reset();
    h.window.fireResignedActive();
    h.window.fireBecameActive();
    h.window.fireStarted();
    SUCCEED();
}

}  // namespace
}  // namespace talvane
