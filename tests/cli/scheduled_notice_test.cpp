// `talvane run --scheduled` that fails while no window of its data folder
// runs: the command posts the completion notification itself, to a real
// server (python3-dbusmock's notification daemon), and a click on it starts
// the window on the entry's last run. Runs on a private X server and session
// bus (with_xvfb.sh): the window the click starts is a real one.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/scheduled_notice.h"
#include "core/app_id.h"
#include "core/texts.h"
#include "execution/process.h"
#include "notify/dbus_mock.h"
#include "service/launcher_service.h"
#include "shell/dbus/session_bus.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// A text argument of a Notify call.
std::string text(GVariant* call, std::size_t index) {
    const dbus::VariantPtr child(g_variant_get_child_value(call, index));
    return g_variant_get_string(child.get(), nullptr);
}

// The argument at index of a Notify call, printed as GVariant text.
std::string printed(GVariant* call, std::size_t index) {
    const dbus::VariantPtr child(g_variant_get_child_value(call, index));
    const dbus::GCharPtr out(g_variant_print(child.get(), FALSE));
    return out.get();
}

// A catalogue in a folder of its own with a failing and a succeeding entry,
// and `talvane run` processes on it.
class ScheduledNotice : public ::testing::Test {
protected:
    void SetUp() override {
        auto service = LauncherService::createAt((dir_ / "talvane.db").string());
        ASSERT_TRUE(service) << service.error().message;
        const auto entry = [&](const std::string& name, const std::string& body) {
            const std::string script =
                dir_.write(name + ".sh", "#!/bin/sh\n" + body, 0755).string();
            auto made =
                (*service)->CreateEntry(EntryInput{1, name, "", script, "", "", false, {}, {}, ""});
            EXPECT_TRUE(made) << made.error().message;
            return made ? made->id : 0;
        };
        bad_ = entry("夜间备份", "echo backing up\nexit 3\n");
        good_ = entry("好", "exit 0\n");
        ASSERT_TRUE((*service)->close());
        const std::unique_ptr<char, decltype(&std::free)> real(
            ::realpath(dir_.path().c_str(), nullptr), &std::free);
        ASSERT_TRUE(real);
        windowId_ = instanceId(real.get(), false);
        auto bus = dbus::connectSessionBus(10s);
        ASSERT_TRUE(bus) << bus.error().message;
        bus_ = std::move(*bus);
    }
    void TearDown() override { dbus::closeConnection(std::move(bus_)); }

    // `talvane run [--scheduled] <id>`, started.
    static Result<ChildProcess> start(std::vector<std::string> args) {
        const char* binDir = std::getenv("TALVANE_TEST_BIN_DIR");
        SpawnOptions options;
        options.program = std::string(binDir ? binDir : ".") + "/src/app/talvane";
        options.argv = {options.program, "run"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.stdoutMode = ChildOutput::Null;
        options.stderrMode = ChildOutput::Null;
        return ChildProcess::spawn(options);
    }
    static int run(std::vector<std::string> args) {
        auto child = start(std::move(args));
        if (!child) return -1;
        const ExitReport exit = child->wait();
        return exit.kind == ExitReport::Kind::Exited ? exit.status : -1;
    }

    // The process that owns the name on the bus, 0 for none.
    pid_t ownerOf(const std::string& name) {
        GError* error = nullptr;
        const dbus::VariantPtr reply(g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
        if (!reply) {
            g_error_free(error);
            return 0;
        }
        guint32 pid = 0;
        g_variant_get(reply.get(), "(u)", &pid);
        return static_cast<pid_t>(pid);
    }

    testing::TempDir dir_;
    testing::ScopedEnv data_{"TALVANE_DATA_DIR", dir_.path().c_str()};
    testing::ScopedEnv shell_{"SHELL", "no-login-shell"};
    // Run by a systemd unit, the command would start the window through
    // systemd-run; here it is started directly, as from a terminal.
    testing::ScopedEnv unit_{"INVOCATION_ID", nullptr};
    std::int64_t bad_ = 0;
    std::int64_t good_ = 0;
    std::string windowId_;
    dbus::ObjectPtr<GDBusConnection> bus_;
};

TEST_F(ScheduledNotice, AFailureWithNoWindowIsNotifiedAndItsClickOpensTheWindowOnTheRun) {
    testing::DbusMock mock(
        {"--template", "notification_daemon", "-p", R"({"capabilities": "actions body"})"},
        kNotifications, kNotificationsPath);
    ASSERT_TRUE(mock.running());
    auto command = start({"--scheduled", std::to_string(bad_)});
    ASSERT_TRUE(command) << command.error().message;

    ASSERT_TRUE(testing::waitUntil([&] { return !mock.methodCalls("Notify").empty(); }));
    const auto calls = mock.methodCalls("Notify");
    ASSERT_EQ(calls.size(), 1u);
    GVariant* call = calls[0].get();
    EXPECT_EQ(text(call, 3), texts::kNotificationFailedTitle);
    EXPECT_EQ(text(call, 4), fmt::format(texts::kNotificationFailedBody, "夜间备份", 3));
    EXPECT_EQ(printed(call, 5), "['default', '查看日志']");
    // Shown as long as the command listens (no schedule: the whole limit).
    EXPECT_EQ(printed(call, 7), std::to_string(std::chrono::milliseconds(kClickWaitLimit).count()));
    // Still listening: the command has not ended.
    EXPECT_FALSE(command->pollExit().has_value());

    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 1>, <'default'>]");
    const ExitReport exit = command->wait();
    EXPECT_EQ(exit.kind, ExitReport::Kind::Exited);
    EXPECT_EQ(exit.status, 3);  // the run's own status, also after the click

    // The window of this data folder comes up, asked for the entry's last run.
    pid_t window = 0;
    ASSERT_TRUE(testing::waitUntil([&] { return (window = ownerOf(windowId_)) > 0; }, 120s))
        << "no window took " << windowId_;
    std::string cmdline = testing::readText("/proc/" + std::to_string(window) + "/cmdline");
    std::ranges::replace(cmdline, '\0', ' ');
    EXPECT_NE(cmdline.find("--show-log " + std::to_string(bad_) + " "), std::string::npos)
        << cmdline;
    ASSERT_EQ(::kill(window, SIGTERM), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return testing::processGone(window); }, 60s));
}

TEST_F(ScheduledNotice, TheCommandStopsListeningWhenTheNotificationCloses) {
    testing::DbusMock mock(
        {"--template", "notification_daemon", "-p", R"({"capabilities": "actions body"})"},
        kNotifications, kNotificationsPath);
    ASSERT_TRUE(mock.running());
    auto command = start({"--scheduled", std::to_string(bad_)});
    ASSERT_TRUE(command) << command.error().message;
    ASSERT_TRUE(testing::waitUntil([&] { return !mock.methodCalls("Notify").empty(); }));
    // Another notification's end changes nothing; its own ends the wait.
    mock.emitSignal(kNotifications, "NotificationClosed", "uu", "[<uint32 7>, <uint32 2>]");
    mock.emitSignal(kNotifications, "NotificationClosed", "uu", "[<uint32 1>, <uint32 2>]");
    const ExitReport exit = command->wait();
    EXPECT_EQ(exit.kind, ExitReport::Kind::Exited);
    EXPECT_EQ(exit.status, 3);
}

TEST_F(ScheduledNotice, NothingIsPostedForAWindowsRunASuccessOrARunFromTheTerminal) {
    testing::DbusMock mock(
        {"--template", "notification_daemon", "-p", R"({"capabilities": "actions body"})"},
        kNotifications, kNotificationsPath);
    ASSERT_TRUE(mock.running());
    EXPECT_EQ(run({"--scheduled", std::to_string(good_)}), 0);
    EXPECT_EQ(run({std::to_string(bad_)}), 3);

    // A window of the data folder runs: it tells the run itself.
    const guint owned =
        g_bus_own_name_on_connection(bus_.get(), windowId_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                     nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return ownerOf(windowId_) > 0; }));
    EXPECT_EQ(run({"--scheduled", std::to_string(bad_)}), 3);
    g_bus_unown_name(owned);

    EXPECT_TRUE(mock.methodCalls("Notify").empty());
}

TEST(ClickWait, EndsBeforeTheNextRunAndWithinTheLimit) {
    const struct {
        std::optional<std::chrono::seconds> untilNext;
        std::chrono::milliseconds wait;
    } cases[] = {
        {std::nullopt, kClickWaitLimit},
        {std::chrono::hours(1), kClickWaitLimit},
        {60s, 55s},
        {3s, 0ms},
        {-10s, 0ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clickWaitFor(c.untilNext), c.wait) << (c.untilNext ? c.untilNext->count() : -1);
    }
}

}  // namespace
}  // namespace talvane
