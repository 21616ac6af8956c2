// The notification server goes away while a run goes on: the run's result
// is what it would have been, and the service keeps running entries.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "dbus_mock.h"
#include "execution/login_path.h"
#include "notify/execution_notifications.h"
#include "notify_fakes.h"
#include "reliability_support.h"
#include "service/launcher_service.h"
#include "shell/dbus/notification_backend_dbus.h"
#include "stderr_capture.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using testing::DbusMock;
using testing::FakeWindow;
using testing::RecordingSink;
using testing::ScopedEnv;
using testing::StderrCapture;
using testing::TempDir;

TEST(NotificationFaults, ServerVanishesDuringARun) {
    TALVANE_SKIP_UNLESS(testing::onPrivateBus(),
                        "dbus-run-session is missing (package dbus-daemon): no private bus");
    ScopedEnv shell("SHELL", "/nonexistent/login-shell");
    resetUserShellPathCacheForTesting();
    TempDir dir;
    auto mock = std::make_unique<DbusMock>(
        std::vector<std::string>{"--template", "notification_daemon", "-p",
                                 R"({"capabilities": "actions body"})"},
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications");
    ASSERT_TRUE(mock->running());

    auto created = LauncherService::createAt((dir / "talvane.db").string());
    ASSERT_TRUE(created.has_value());
    LauncherService& service = **created;
    FakeWindow window;  // never in front: every finished run is notified
    RecordingSink events;
    ExecutionNotifications notifier(
        window, events,
        std::make_unique<NotificationBackendDbus>(NotificationBackendDbus::Timeouts{3s, 3s}));
    service.attachShell(ShellHandle{&events, nullptr, nullptr, nullptr});
    service.attachNotifier(&notifier);
    ASSERT_TRUE(service.serviceStartup().has_value());
    // The server has answered the notifier's probe (the answer is on its way
    // before the mock can report the call).
    ASSERT_TRUE(testing::waitUntil([&] { return !mock->methodCalls("GetCapabilities").empty(); }));

    // A run that goes on until the test lets it finish.
    const auto go = dir / "go";
    const auto script = dir.write("job.sh",
                                  "#!/bin/sh\necho begun\nwhile [ ! -e '" + go.string() +
                                      "' ]; do sleep 0.05; done\necho finished\nexit 0\n",
                                  0755);
    EntryInput input;
    input.groupId = 1;
    input.name = "job";
    input.scriptPath = script.string();
    const std::int64_t id = service.CreateEntry(input)->id;

    StderrCapture capture;
    auto run = std::async(std::launch::async, [&] { return service.ExecuteEntry(id); });
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const auto& [name, data] : events.events()) {
            if (data.find("begun") != std::string::npos) return true;
        }
        return false;
    }));
    mock.reset();  // the server leaves the bus
    dir.write("go", "");
    const ExecutionResult result = run.get();
    ASSERT_TRUE(testing::waitUntil([&] { return capture.current().size() >= 1; }));
    EXPECT_EQ(result.status, RunStatus::Success);
    EXPECT_EQ(result.message, "执行成功");
    EXPECT_EQ(result.output, "begun\nfinished");

    // The service goes on: another run, with its own result.
    const ExecutionResult again = service.ExecuteEntry(id);
    ASSERT_TRUE(testing::waitUntil([&] { return capture.current().size() >= 2; }));
    EXPECT_EQ(again.status, RunStatus::Success);
    EXPECT_EQ(again.output, "begun\nfinished");
    (void)service.serviceShutdown();  // no line comes after it
    // The notifier tried for each run, failed and said so in one log line each.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_EQ(testing::logMessage(line).rfind("发送任务完成通知失败，通知服务已退出: ", 0), 0u)
            << line;
    }
    (void)service.close();
}

}  // namespace
}  // namespace talvane
