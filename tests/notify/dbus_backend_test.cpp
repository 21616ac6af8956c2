// The D-Bus notification backend and file manager against real peers:
// python3-dbusmock services on a private session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbus_mock.h"
#include "notify/execution_notifications.h"
#include "notify_fakes.h"
#include "shell/dbus/file_manager_dbus.h"
#include "shell/dbus/notification_backend_dbus.h"
#include "stderr_capture.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using testing::DbusMock;
using testing::FakeWindow;
using testing::logMessage;
using testing::RecordingSink;
using testing::ScopedEnv;
using testing::StderrCapture;
using testing::TempDir;

#define REQUIRE_PRIVATE_BUS()                                                            \
    TALVANE_SKIP_UNLESS(testing::onPrivateBus(),                                         \
                        "dbus-run-session is missing (package dbus-daemon): no private " \
                        "session bus for this test")

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

std::vector<std::string> notificationDaemon(const char* capabilities) {
    return {"--template", "notification_daemon", "-p",
            std::string("{\"capabilities\": \"") + capabilities + "\"}"};
}

std::string text(GVariant* tuple, std::size_t index) {
    const dbus::VariantPtr child(g_variant_get_child_value(tuple, index));
    return g_variant_get_string(child.get(), nullptr);
}

// The argument in GVariant text form, with its type when `typed`.
std::string printed(GVariant* tuple, std::size_t index, bool typed = false) {
    const dbus::VariantPtr child(g_variant_get_child_value(tuple, index));
    const dbus::GCharPtr out(g_variant_print(child.get(), typed));
    return out.get();
}

// Collects response callbacks; waitFor blocks until `count` have arrived.
struct Responses {
    std::mutex mutex;  // guards list
    std::condition_variable changed;
    std::vector<NotificationResponseResult> list;

    auto callback() {
        return [this](const NotificationResponseResult& result) {
            {
                std::lock_guard lock(mutex);
                list.push_back(result);
            }
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return list.size() >= count; });
    }
};

NotificationOptions options(const std::string& title, const std::string& body,
                            const std::string& entryId) {
    NotificationOptions o;
    o.id = "execution-" + entryId + "-1";
    o.title = title;
    o.body = body;
    o.threadId = "entry-" + entryId;
    o.userInfo = {{"entryId", entryId}};
    return o;
}

TEST(NotificationBackendDbus, PostsAndReportsClicksWithTheUserInfo) {
    REQUIRE_PRIVATE_BUS();
    DbusMock mock(notificationDaemon("actions body"), kNotifications, kNotificationsPath);
    ASSERT_TRUE(mock.running());

    NotificationBackendDbus backend;
    ASSERT_TRUE(backend.startup().has_value());
    Responses responses;
    backend.onResponse(responses.callback());
    const auto granted = backend.requestAuthorization();
    ASSERT_TRUE(granted.has_value()) << granted.error().message;
    EXPECT_TRUE(*granted);

    const Status sent =
        backend.send(options("任务执行成功", "Build <all> & more\n已完成，用时 1.2 秒。", "42"));
    ASSERT_TRUE(sent.has_value()) << sent.error().message;

    const auto calls = mock.methodCalls("Notify");
    ASSERT_EQ(calls.size(), 1U);
    GVariant* call = calls[0].get();
    EXPECT_EQ(text(call, 0), "Talvane");
    EXPECT_EQ(printed(call, 1, true), "uint32 0");
    EXPECT_EQ(text(call, 2), "");
    EXPECT_EQ(text(call, 3), "任务执行成功");
    // No body-markup capability: the body goes as plain text.
    EXPECT_EQ(text(call, 4), "Build <all> & more\n已完成，用时 1.2 秒。");
    EXPECT_EQ(printed(call, 5), "['default', '查看日志']");
    EXPECT_EQ(printed(call, 6, true), "{'desktop-entry': <'org.talvane.Talvane'>}");
    EXPECT_EQ(printed(call, 7, true), "-1");

    // Signals are handled in order: a foreign id and a non-default action
    // come before the click, so the click must be the one reported here.
    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 99>, <'default'>]");
    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 1>, <'default'>]");
    ASSERT_TRUE(responses.waitFor(1));
    {
        std::lock_guard lock(responses.mutex);
        ASSERT_EQ(responses.list.size(), 1U);
        EXPECT_TRUE(responses.list[0].error.empty());
        EXPECT_EQ(responses.list[0].response.actionIdentifier, "DEFAULT_ACTION");
        EXPECT_EQ(responses.list[0].response.userInfo,
                  (std::map<std::string, std::string>{{"entryId", "42"}}));
    }

    // A closed notification is forgotten; a later one is still reported.
    mock.emitSignal(kNotifications, "NotificationClosed", "uu", "[<uint32 1>, <uint32 2>]");
    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 1>, <'default'>]");
    ASSERT_TRUE(backend.send(options("任务执行失败", "x", "7")).has_value());
    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 2>, <'default'>]");
    ASSERT_TRUE(responses.waitFor(2));
    {
        std::lock_guard lock(responses.mutex);
        ASSERT_EQ(responses.list.size(), 2U);
        EXPECT_EQ(responses.list[1].response.userInfo.at("entryId"), "7");
    }

    ASSERT_TRUE(backend.shutdown().has_value());
    const Status late = backend.send(options("t", "b", "1"));
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().message, "the notification service is not running");
    EXPECT_FALSE(backend.checkAuthorization().has_value());
}

TEST(NotificationBackendDbus, EscapesTheBodyForMarkupServers) {
    REQUIRE_PRIVATE_BUS();
    DbusMock mock(notificationDaemon("actions body body-markup"), kNotifications,
                  kNotificationsPath);
    ASSERT_TRUE(mock.running());
    NotificationBackendDbus backend;
    ASSERT_TRUE(backend.startup().has_value());
    ASSERT_TRUE(backend.send(options("a<b", "Build <all> & more", "3")).has_value());
    const auto calls = mock.methodCalls("Notify");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(text(calls[0].get(), 3), "a<b");  // the summary is never markup
    EXPECT_EQ(text(calls[0].get(), 4), "Build &lt;all&gt; &amp; more");
}

TEST(NotificationBackendDbus, StartupFailsWithoutAServerOrABus) {
    REQUIRE_PRIVATE_BUS();
    const NotificationBackendDbus::Timeouts shortLimits{2000ms, 2000ms};
    {
        // A bus without a notification server.
        NotificationBackendDbus backend(shortLimits);
        const Status started = backend.startup();
        ASSERT_FALSE(started.has_value());
        EXPECT_NE(started.error().message.find("org.freedesktop.Notifications"), std::string::npos)
            << started.error().message;
        EXPECT_FALSE(backend.send(options("t", "b", "1")).has_value());
        EXPECT_TRUE(backend.shutdown().has_value());
    }
    {
        // No bus at all.
        TempDir dir;
        const std::string address = "unix:path=" + (dir / "no-bus").string();
        ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        NotificationBackendDbus backend(shortLimits);
        const Status started = backend.startup();
        ASSERT_FALSE(started.has_value());
        EXPECT_FALSE(started.error().message.empty());
    }
}

// Shutdown while other threads post: every send returns (posted, or failed
// because the service stopped) and nothing hangs. A call cancelled by the
// shutdown may still have reached the server, hence "at least".
TEST(NotificationBackendDbus, ShutdownWhileSending) {
    REQUIRE_PRIVATE_BUS();
    DbusMock mock(notificationDaemon("actions body"), kNotifications, kNotificationsPath);
    ASSERT_TRUE(mock.running());
    NotificationBackendDbus backend;
    ASSERT_TRUE(backend.startup().has_value());
    backend.onResponse([](const NotificationResponseResult&) {});

    std::mutex mutex;  // guards the counts
    std::condition_variable changed;
    int posted = 0;
    int refused = 0;
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const Status sent = backend.send(options("t", "b", "1"));
                std::lock_guard lock(mutex);
                ++(sent ? posted : refused);
                changed.notify_all();
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return posted >= 4; }));
    }
    ASSERT_TRUE(backend.shutdown().has_value());
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(posted + refused, 100);
    EXPECT_GE(mock.methodCalls("Notify").size(), static_cast<std::size_t>(posted));
}

// The notifier on the real backend: a run that ends in the background is
// posted, and a click on it opens that entry's log.
TEST(ExecutionNotificationsOverDbus, ClickOpensTheEntryLog) {
    REQUIRE_PRIVATE_BUS();
    DbusMock mock(notificationDaemon("actions body"), kNotifications, kNotificationsPath);
    ASSERT_TRUE(mock.running());
    FakeWindow window;
    RecordingSink events;
    ExecutionNotifications notifier(window, events, std::make_unique<NotificationBackendDbus>());
    notifier.start();
    window.fireStarted();
    ASSERT_TRUE(notifier.waitUntilReady(60s));

    ExecutionResult result;
    result.entryId = 42;
    result.status = "success";
    result.durationMs = 1234;
    notifier.notifyCompletion("  Nightly \t build ", result);
    notifier.waitForDeliveries();

    const auto calls = mock.methodCalls("Notify");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(text(calls[0].get(), 3), "任务执行成功");
    EXPECT_EQ(text(calls[0].get(), 4), "Nightly build\n已完成，用时 1.2 秒。点击查看执行日志。");

    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 1>, <'default'>]");
    ASSERT_TRUE(events.waitFor(1, 30s));
    const auto emitted = events.events();
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0].first, "execution:open-log");
    EXPECT_EQ(emitted[0].second, "42");
    EXPECT_EQ(window.broughtToFront, 1);
    notifier.shutdown();
}

TEST(ExecutionNotificationsOverDbus, MissingServerIsOneLogLine) {
    REQUIRE_PRIVATE_BUS();
    StderrCapture capture;
    FakeWindow window;
    RecordingSink events;
    {
        ExecutionNotifications notifier(window, events,
                                        std::make_unique<NotificationBackendDbus>(
                                            NotificationBackendDbus::Timeouts{2000ms, 2000ms}));
        notifier.start();
        window.fireStarted();
        ASSERT_TRUE(notifier.waitUntilReady(60s));
        ExecutionResult result;
        result.entryId = 1;
        result.status = "failed";
        notifier.notifyCompletion("x", result);
        notifier.waitForDeliveries();
    }
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(logMessage(lines[0]).rfind("系统通知不可用: ", 0), 0U) << lines[0];
}

// A fake xdg-open on PATH: records its arguments, fails like the real one
// (exit 2) for a path that does not exist.
struct FakeOpener {
    TempDir dir;
    std::filesystem::path log = dir / "xdg-open.log";
    std::string path;

    FakeOpener() {
        dir.write("bin/xdg-open",
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" >> '" +
                      log.string() +
                      "'\n"
                      "[ -e \"$1\" ] || exit 2\n",
                  0755);
        path = (dir / "bin").string() + ":/usr/bin:/bin";
    }
    std::vector<std::string> calls() const {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST(FileManagerDbus, ShowsTheItemThroughFileManager1) {
    REQUIRE_PRIVATE_BUS();
    DbusMock mock({"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                   "org.freedesktop.FileManager1"},
                  "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
    ASSERT_TRUE(mock.running());
    mock.mockCall("AddMethod", g_variant_new("(sssss)", "", "ShowItems", "ass", "", ""));

    TempDir files;
    const auto script = files.write("my tools/构建 #1.sh", "echo\n");
    FakeOpener opener;
    ScopedEnv path("PATH", opener.path.c_str());
    FileManagerDbus fileManager;
    const Status shown = fileManager.showItem(script.string());
    ASSERT_TRUE(shown.has_value()) << shown.error().message;

    const auto calls = mock.methodCalls("ShowItems");
    ASSERT_EQ(calls.size(), 1U);
    const dbus::GCharPtr uri(g_filename_to_uri(script.c_str(), nullptr, nullptr));
    EXPECT_EQ(printed(calls[0].get(), 0), std::string("['") + uri.get() + "']");
    EXPECT_NE(std::string(uri.get()).find("my%20tools/%E6%9E%84%E5%BB%BA%20%231.sh"),
              std::string::npos);
    EXPECT_EQ(text(calls[0].get(), 1), "");
    EXPECT_TRUE(opener.calls().empty());
}

TEST(FileManagerDbus, FallsBackToOpeningTheContainingFolder) {
    REQUIRE_PRIVATE_BUS();
    TempDir files;
    const auto script = files.write("tools/run.sh", "echo\n");
    const std::string missing = (files / "gone/run.sh").string();
    struct Case {
        const char* what;
        bool failingFileManager;  // ShowItems answers with an error
        std::string item;
        std::string expectedError;  // empty: success
        std::string expectedFolder;
    };
    const Case cases[] = {
        {"no file manager, item exists", false, script.string(), "", script.parent_path().string()},
        {"no file manager, missing path", false, missing, "xdg-open: exit status 2",
         (files / "gone").string()},
        {"file manager fails", true, script.string(), "", script.parent_path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DbusMock> mock;
        if (c.failingFileManager) {
            mock = std::make_unique<DbusMock>(
                std::vector<std::string>{"org.freedesktop.FileManager1",
                                         "/org/freedesktop/FileManager1",
                                         "org.freedesktop.FileManager1"},
                "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
            ASSERT_TRUE(mock->running());
            mock->mockCall("AddMethod",
                           g_variant_new("(sssss)", "", "ShowItems", "ass", "",
                                         "raise dbus.exceptions.DBusException('no window', "
                                         "name='org.freedesktop.DBus.Error.Failed')"));
        }
        FakeOpener opener;
        ScopedEnv path("PATH", opener.path.c_str());
        const Status shown = FileManagerDbus(2000ms).showItem(c.item);
        if (c.expectedError.empty()) {
            EXPECT_TRUE(shown.has_value()) << shown.error().message;
        } else {
            ASSERT_FALSE(shown.has_value());
            EXPECT_EQ(shown.error().message, c.expectedError);
        }
        EXPECT_EQ(opener.calls(), std::vector<std::string>{c.expectedFolder});
        if (mock) {
            EXPECT_EQ(mock->methodCalls("ShowItems").size(), 1U);
        }
    }
}

// The opener's own output never reaches our stderr; its last line explains a
// failure.
TEST(FileManagerDbus, TheOpenersOutputIsCapturedIntoTheFailure) {
    REQUIRE_PRIVATE_BUS();
    TempDir dir;
    dir.write("bin/xdg-open",
              "#!/bin/sh\n"
              "echo 'looking for a browser'\n"
              "echo \"xdg-open: www-browser: not found\" >&2\n"
              "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
              "exit 3\n",
              0755);
    ScopedEnv path("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str());
    StderrCapture capture;
    const Status shown = FileManagerDbus(2000ms).showItem("/nowhere/file.sh");
    const auto ours = capture.lines();
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error().message,
              "xdg-open: exit status 3 (xdg-open: no method available for opening '/nowhere')");
    EXPECT_EQ(ours, std::vector<std::string>{});
}

TEST(FileManagerDbus, MissingOpenerIsAnError) {
    REQUIRE_PRIVATE_BUS();
    TempDir empty;
    ScopedEnv path("PATH", empty.path().c_str());
    const Status shown = FileManagerDbus(2000ms).showItem("/nowhere/file.sh");
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error().message, "exec: \"xdg-open\": executable file not found in $PATH");
}

}  // namespace
}  // namespace talvane
