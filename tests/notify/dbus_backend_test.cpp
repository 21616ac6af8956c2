// The D-Bus notification backend and file manager against real peers:
// python3-dbusmock services on a private session bus.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dbus_mock.h"
#include "notify/execution_notifications.h"
#include "notify_fakes.h"
#include "shell/dbus/file_manager_dbus.h"
#include "shell/dbus/notification_backend_dbus.h"
#include "stderr_capture.h"
#include "support/processes.h"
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

// Expands inside the test body, so a missing private bus ends the test itself. It comes before
// anything that connects, because the mocks and backends would otherwise reach whatever session
// bus the environment names.
#define REQUIRE_PRIVATE_BUS()                                                            \
    TALVANE_SKIP_UNLESS(testing::onPrivateBus(),                                         \
                        "dbus-run-session is missing (package dbus-daemon): no private " \
                        "session bus for this test")

// Serves twice: as the bus name the mock must own before a test goes on, and as the interface of
// the signals the mock emits.
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// Builds the dbusmock arguments that load its notification_daemon template; -p takes the
// template's parameters as JSON. The capabilities are one space-separated string, so "actions
// body" gives {"capabilities": "actions body"}. The text is inserted unescaped and must hold no
// quote or backslash.
std::vector<std::string> notificationDaemon(const char* capabilities) {
    return {"--template", "notification_daemon", "-p",
            std::string("{\"capabilities\": \"") + capabilities + "\"}"};
}

std::string text(GVariant* tuple, std::size_t index) {
    // g_variant_get_child_value returns a new reference, which the VariantPtr drops. The string
    // from g_variant_get_string points into that child, so it is copied into the std::string
    // result first. The child must be of a string type.
    const dbus::VariantPtr child(g_variant_get_child_value(tuple, index));
    return g_variant_get_string(child.get(), nullptr);
}

// The argument in GVariant text form, with its type when `typed`.
std::string printed(GVariant* tuple, std::size_t index, bool typed = false) {
    const dbus::VariantPtr child(g_variant_get_child_value(tuple, index));
    // g_variant_print allocates the text, so a GCharPtr holds it until it has been copied. With
    // `typed`, an unsigned zero prints as "uint32 0" instead of "0", which lets a test check the
    // wire type as well as the value.
    const dbus::GCharPtr out(g_variant_print(child.get(), typed));
    return out.get();
}

// Collects what the backend calls back; waitFor blocks until a count is reached.
struct Recorder {
    std::mutex mutex;  // guards clicks, closes and failures
    // Notified after every recorded click, close or failure, once the lock has been released, so a
    // woken waiter can take the mutex at once.
    std::condition_variable changed;
    std::vector<std::int64_t> clicks;
    std::vector<std::int64_t> closes;
    std::vector<std::pair<NotificationBackend::Failure, std::string>> failures;

    NotificationBackend::Callbacks callbacks() {
        return {
            .clicked =
                [this](std::int64_t entryId) {
                    {
                        std::lock_guard lock(mutex);
                        clicks.push_back(entryId);
                    }
                    changed.notify_all();
                },
            .failed =
                [this](NotificationBackend::Failure failure, const Error& error) {
                    {
                        std::lock_guard lock(mutex);
                        failures.emplace_back(failure, error.message);
                    }
                    changed.notify_all();
                },
            .closed =
                [this](std::int64_t entryId) {
                    {
                        std::lock_guard lock(mutex);
                        closes.push_back(entryId);
                    }
                    changed.notify_all();
                },
        };
    }
    // Returns false if the counts are not reached within 30 s. The counts are lower limits and
    // events recorded before the call also count, so a test that needs an exact number compares
    // the vectors afterwards. waitFor(0, 1) waits for a failure alone; closes are not waited for.
    bool waitFor(std::size_t clickCount, std::size_t failureCount = 0) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] {
            return clicks.size() >= clickCount && failures.size() >= failureCount;
        });
    }
};

// Fills in only what the tests vary; everything else, such as expireTimeoutMs, keeps its default.
Notification notification(const std::string& title, const std::string& body, std::int64_t entryId) {
    Notification n;
    n.title = title;
    n.body = body;
    n.entryId = entryId;
    return n;
}

// Waits until the mock has received `count` Notify calls; answers them.
std::vector<dbus::VariantPtr> notifyCalls(DbusMock& mock, std::size_t count) {
    // A timeout is reported here but does not end the calling test, so callers check the size
    // before they index the result. The list is fetched again after the wait and can hold more
    // than `count` calls.
    EXPECT_TRUE(testing::waitUntil([&] { return mock.methodCalls("Notify").size() >= count; }))
        << "fewer than " << count << " Notify calls";
    return mock.methodCalls("Notify");
}

// The tests' bus starts none of the D-Bus services installed on the machine
// (a desktop's notification daemon, dconf, a keyring): only the peers a test
// starts itself answer on it.
TEST(TestBus, ActivatesNoServiceOfTheMachine) {
    REQUIRE_PRIVATE_BUS();
    auto connection = dbus::connectSessionBus(10s);
    ASSERT_TRUE(connection) << connection.error().message;
    GError* error = nullptr;
    // The "(as)" reply type is checked by GLib: an answer of another shape comes back as an error
    // and a null reply.
    const dbus::VariantPtr reply(g_dbus_connection_call_sync(
        connection->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error));
    // The streamed message is evaluated only when the assertion fails, so takeError runs only when
    // the call has set an error.
    ASSERT_TRUE(reply) << dbus::takeError(error).message;
    // The bus itself is always listed.
    EXPECT_EQ(printed(reply.get(), 0), "['org.freedesktop.DBus']");
    dbus::closeConnection(std::move(*connection));
}

// Follows two notifications through their life on the mock server, which numbers them 1 and 2. The
// test shows that the backend translates these server ids to entry ids 42 and 7 and that a closed
// id is dropped from that mapping.
TEST(NotificationBackendDbus, PostsAndReportsClicksWithTheEntryId) {
    REQUIRE_PRIVATE_BUS();
    DbusMock mock(notificationDaemon("actions body"), kNotifications, kNotificationsPath);
    ASSERT_TRUE(mock.running());

    NotificationBackendDbus backend;
    Recorder recorder;
    backend.start(recorder.callbacks());
    backend.post(notification("任务执行成功", "Build <all> & more\n已完成，用时 1.2 秒。", 42));

    const auto calls = notifyCalls(mock, 1);
    ASSERT_EQ(calls.size(), 1U);
    // The arguments of Notify by position: application name, id to replace, icon, summary, body,
    // actions, hints and timeout.
    GVariant* call = calls[0].get();
    EXPECT_EQ(text(call, 0), "Talvane");
    // A replaced id of 0 asks for a new notification, so a later run does not overwrite an earlier
    // one.
    EXPECT_EQ(printed(call, 1, true), "uint32 0");
    EXPECT_EQ(text(call, 2), "");
    EXPECT_EQ(text(call, 3), "任务执行成功");
    // No body-markup capability: the body goes as plain text.
    EXPECT_EQ(text(call, 4), "Build <all> & more\n已完成，用时 1.2 秒。");
    // Actions travel as key and label pairs. The key 'default' stands for a click on the
    // notification itself, and the ActionInvoked signals below must carry the same key to count as
    // a click.
    EXPECT_EQ(printed(call, 5), "['default', '查看日志']");
    EXPECT_EQ(printed(call, 6, true), "{'desktop-entry': <'org.talvane.Talvane'>}");
    // -1 leaves the display time to the server. It prints without a type prefix even when typed,
    // because int32 is the default integer type of the GVariant text form.
    EXPECT_EQ(printed(call, 7, true), "-1");

    // Signals are handled in order: a foreign id and a non-default action
    // come before the click, so the click must be the one reported here.
    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 99>, <'default'>]");
    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 1>, <'dismiss'>]");
    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 1>, <'default'>]");
    ASSERT_TRUE(recorder.waitFor(1));
    {
        // The lock lives in a block of its own: the callbacks need the mutex again for the close
        // and the second click.
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.clicks, std::vector<std::int64_t>{42});
    }

    // A closed notification is reported (a foreign one is not) and
    // forgotten; a later one is still reported, shown as long as it asks.
    mock.emitSignal(kNotifications, "NotificationClosed", "uu", "[<uint32 99>, <uint32 2>]");
    mock.emitSignal(kNotifications, "NotificationClosed", "uu", "[<uint32 1>, <uint32 2>]");
    // Id 1 has just been closed, so this click must lead nowhere. If it were still mapped, a
    // second 42 would show up in the final list of clicks.
    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 1>, <'default'>]");
    Notification lasting = notification("任务执行失败", "x", 7);
    // Three minutes in milliseconds; the value must arrive unchanged as the last argument of
    // Notify.
    lasting.expireTimeoutMs = 180000;
    backend.post(lasting);
    const auto both = notifyCalls(mock, 2);
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(printed(both[1].get(), 7, true), "180000");
    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 2>, <'default'>]");
    // Signals are handled in order, so once the click on id 2 is here, the close signals before it
    // have been handled too. That is why closes can be compared below without a wait of its own.
    ASSERT_TRUE(recorder.waitFor(2));

    ASSERT_TRUE(backend.stop().has_value());
    backend.post(notification("t", "b", 1));  // dropped: the service has stopped
    // Read directly and not through notifyCalls, since the count must stay at 2 and there is
    // nothing to wait for.
    EXPECT_EQ(mock.methodCalls("Notify").size(), 2U);
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.clicks, (std::vector<std::int64_t>{42, 7}));
    EXPECT_EQ(recorder.closes, std::vector<std::int64_t>{42});
    EXPECT_TRUE(recorder.failures.empty());
}

TEST(NotificationBackendDbus, EscapesTheBodyForMarkupServers) {
    REQUIRE_PRIVATE_BUS();
    // The added body-markup capability is what switches the escaping on; the first test sends the
    // same kind of body without it and gets it back unescaped.
    DbusMock mock(notificationDaemon("actions body body-markup"), kNotifications,
                  kNotificationsPath);
    ASSERT_TRUE(mock.running());
    NotificationBackendDbus backend;
    Recorder recorder;
    backend.start(recorder.callbacks());
    // Both texts contain a markup character, so the test also shows that the escaping is limited
    // to the body.
    backend.post(notification("a<b", "Build <all> & more", 3));
    const auto calls = notifyCalls(mock, 1);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(text(calls[0].get(), 3), "a<b");  // the summary is never markup
    EXPECT_EQ(text(calls[0].get(), 4), "Build &lt;all&gt; &amp; more");
}

// No server, or no bus: one Unavailable failure, and posts go nowhere.
TEST(NotificationBackendDbus, StartReportsAMissingServerOrBus) {
    REQUIRE_PRIVATE_BUS();
    // Two seconds each, so that a case that runs into a limit still ends well within the 30 s that
    // Recorder waits.
    const NotificationBackendDbus::Timeouts shortLimits{2000ms, 2000ms};
    TempDir dir;
    const std::string noBus = "unix:path=" + (dir / "no-bus").string();
    struct Case {
        const char* what;
        const char* address;  // null: the test's own bus, without a server
        // Text that the failure message must contain.
        std::string inMessage;
    };
    const Case cases[] = {
        {"a bus without a notification server", nullptr, "org.freedesktop.Notifications"},
        {"no bus at all", noBus.c_str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the backend, so the changed address stays in place until the backend has
        // been destroyed, and is undone before the next case.
        std::optional<ScopedEnv> env;
        if (c.address != nullptr) env.emplace("DBUS_SESSION_BUS_ADDRESS", c.address);
        NotificationBackendDbus backend(shortLimits);
        Recorder recorder;
        backend.start(recorder.callbacks());
        ASSERT_TRUE(recorder.waitFor(0, 1));
        // Posted after the failure has arrived: the count of exactly one below shows that this
        // post does not report the missing server again. Stopping a backend that never got a
        // server still succeeds.
        backend.post(notification("t", "b", 1));
        EXPECT_TRUE(backend.stop().has_value());
        std::lock_guard lock(recorder.mutex);
        ASSERT_EQ(recorder.failures.size(), 1U);
        EXPECT_EQ(recorder.failures[0].first, NotificationBackend::Failure::Unavailable);
        EXPECT_FALSE(recorder.failures[0].second.empty());
        EXPECT_NE(recorder.failures[0].second.find(c.inMessage), std::string::npos)
            << recorder.failures[0].second;
    }
}

// Posts made while the bus has not answered yet wait; a stop then ends them
// without posting, without a failure and without waiting for the time limits.
TEST(NotificationBackendDbus, PostsWaitingForTheServerEndAtStop) {
    REQUIRE_PRIVATE_BUS();
    // A bus that takes the connection and never says a word.
    TempDir dir;
    const std::string socketPath = (dir / "silent-bus").string();
    // Close-on-exec keeps the listening socket out of child processes, which could otherwise hold
    // it open.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy leaves the last byte alone, and the structure was zeroed, so the path stays
    // null-terminated.
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The kernel completes a connect from the backlog without an accept, so the client gets its
    // connection and then waits for a reply that does not come.
    ASSERT_EQ(::listen(listener, 8), 0);
    ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).c_str());

    Recorder recorder;
    {
        // With limits of ten minutes, a stop that waited for them would hold up the test for that
        // long. The block destroys the backend while the listener is still open and the recorder
        // still exists.
        NotificationBackendDbus backend({600s, 600s});
        backend.start(recorder.callbacks());
        backend.post(notification("a", "b", 1));
        backend.post(notification("c", "d", 2));
        EXPECT_TRUE(backend.stop().has_value());
    }
    ::close(listener);
    std::lock_guard lock(recorder.mutex);
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_TRUE(recorder.clicks.empty());
}

// Stop while other threads post: posting never blocks, the stop ends what is
// in flight without reporting it as a failure, and nothing is sent after it.
TEST(NotificationBackendDbus, StopWhilePosting) {
    REQUIRE_PRIVATE_BUS();
    DbusMock mock(notificationDaemon("actions body"), kNotifications, kNotificationsPath);
    ASSERT_TRUE(mock.running());
    Recorder recorder;
    NotificationBackendDbus backend;
    backend.start(recorder.callbacks());

    // Posts race stop(): each one is either taken, and then reaches the
    // server, or refused; none is lost on the way.
    std::atomic<int> handed{0};
    // Counts the posts for which post() returned true. After the threads are joined it is final
    // and is the exact number of Notify calls the server must see.
    std::atomic<std::size_t> taken{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                if (backend.post(notification("t", "b", 1))) ++taken;
                ++handed;
            }
        });
    }
    // Waits for four calls to arrive, so the stop hits a backend that is already sending while the
    // threads may still be posting.
    ASSERT_GE(notifyCalls(mock, 4).size(), 4U);
    ASSERT_TRUE(backend.stop().has_value());
    for (std::thread& poster : posters) poster.join();
    // Four threads with 25 posts each make 100. Reaching it means that every post() returned,
    // whether it was taken or refused.
    EXPECT_EQ(handed, 100);
    EXPECT_GE(taken.load(), 4U);
    // Waits for the last taken posts to show up, then also rules out extra ones: with 60 taken,
    // both 59 and 61 calls would fail.
    EXPECT_EQ(notifyCalls(mock, taken).size(), taken.load());
    // After the stop a post is refused through the return value, and the unchanged call count
    // below confirms that nothing was sent.
    EXPECT_FALSE(backend.post(notification("t", "b", 1)));
    EXPECT_EQ(mock.methodCalls("Notify").size(), taken.load());
    std::lock_guard lock(recorder.mutex);
    EXPECT_TRUE(recorder.failures.empty());
}

// The notifier on the real backend: a run that ends in the background is
// posted, and a click on it opens that entry's log.
TEST(ExecutionNotificationsOverDbus, ClickOpensTheEntryLog) {
    REQUIRE_PRIVATE_BUS();
    DbusMock mock(notificationDaemon("actions body"), kNotifications, kNotificationsPath);
    ASSERT_TRUE(mock.running());
    FakeWindow window;
    RecordingSink events;
    // The notifier owns the backend. The window and the sink are declared before it and therefore
    // outlive it.
    ExecutionNotifications notifier(window, events, std::make_unique<NotificationBackendDbus>());
    notifier.start();

    ExecutionResult result;
    result.entryId = 42;
    result.status = RunStatus::Success;
    result.durationMs = 1234;
    // The spaces and the tab in the name are folded to "Nightly build", and 1234 ms is shown as
    // 1.2 seconds in the body checked below.
    notifier.notifyCompletion("  Nightly \t build ", result);

    const auto calls = notifyCalls(mock, 1);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(text(calls[0].get(), 3), "任务执行成功");
    EXPECT_EQ(text(calls[0].get(), 4), "Nightly build\n已完成，用时 1.2 秒。点击查看执行日志。");

    mock.emitSignal(kNotifications, "ActionInvoked", "us", "[<uint32 1>, <'default'>]");
    // The click takes the way over the bus and through the backend's callback, so the event has to
    // be waited for.
    ASSERT_TRUE(events.waitFor(1, 30s));
    const auto emitted = events.events();
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0].first, "execution:open-log");
    // The entry id goes out as decimal text.
    EXPECT_EQ(emitted[0].second, "42");
    EXPECT_EQ(window.broughtToFront, 1);
    notifier.shutdown();
}

TEST(ExecutionNotificationsOverDbus, MissingServerIsOneLogLine) {
    REQUIRE_PRIVATE_BUS();
    // Starts before the notifier exists, so that a line written during its construction or start
    // is counted too.
    StderrCapture capture;
    FakeWindow window;
    RecordingSink events;
    {
        ExecutionNotifications notifier(window, events,
                                        std::make_unique<NotificationBackendDbus>(
                                            NotificationBackendDbus::Timeouts{2000ms, 2000ms}));
        notifier.start();
        ExecutionResult result;
        result.entryId = 1;
        result.status = RunStatus::Failed;
        notifier.notifyCompletion("x", result);
        // The missing server is found out after start() has returned, so the log line is awaited.
        // The second completion then meets a service known to be unavailable and must add no line.
        ASSERT_TRUE(testing::waitUntil([&] { return !capture.current().empty(); }));
        notifier.notifyCompletion("x", result);
    }
    // Read after the notifier has been destroyed, so a line written on its way down would be
    // counted as well.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    // rfind with position 0 is a prefix test; the rest of the line is the bus's own error text and
    // is left open.
    EXPECT_EQ(logMessage(lines[0]).rfind("系统通知不可用: ", 0), 0U) << lines[0];
}

// A fake xdg-open on PATH: records its arguments, fails like the real one
// (exit 2) for a path that does not exist.
struct FakeOpener {
    TempDir dir;
    std::filesystem::path log = dir / "xdg-open.log";
    std::string path;

    FakeOpener() {
        // printf writes each argument on a line of its own and the file is appended to, so a path
        // with spaces stays one entry and a second run would show as an extra line. The call is
        // logged before the existence check and therefore also when it fails.
        dir.write("bin/xdg-open",
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" >> '" +
                      log.string() +
                      "'\n"
                      "[ -e \"$1\" ] || exit 2\n",
                  0755);
        // The fake's directory comes first and so wins over an installed xdg-open.
        path = (dir / "bin").string() + ":/usr/bin:/bin";
    }
    std::vector<std::string> calls() const {
        // If the opener never ran there is no log file, the stream fails to open and the result is
        // an empty list.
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
    // The signature "ass" reads as an array of strings followed by one string: the URIs and the
    // startup id. The method must exist before showItem runs, or the call would fail and the
    // fallback would open the folder.
    mock.mockCall("AddMethod", g_variant_new("(sssss)", "", "ShowItems", "ass", "", ""));

    TempDir files;
    // The space, the Chinese characters and the # all have to be percent-encoded in a file URI; a
    // bare # would start a fragment.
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
    // Compares against a literal as well, so the expected encoding does not rest on GLib's
    // conversion alone: %20 is the space and %23 the #.
    EXPECT_NE(std::string(uri.get()).find("my%20tools/%E6%9E%84%E5%BB%BA%20%231.sh"),
              std::string::npos);
    EXPECT_EQ(text(calls[0].get(), 1), "");
    EXPECT_TRUE(opener.calls().empty());
}

TEST(FileManagerDbus, FallsBackToOpeningTheContainingFolder) {
    REQUIRE_PRIVATE_BUS();
    TempDir files;
    const auto script = files.write("tools/run.sh", "echo\n");
    // The folder "gone" is never created, so the fake opener exits with 2 for it.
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
        // A DbusMock cannot be copied and only one case needs it. Held by pointer, it is absent in
        // the other cases and is stopped at the end of its own.
        std::unique_ptr<DbusMock> mock;
        if (c.failingFileManager) {
            mock = std::make_unique<DbusMock>(
                std::vector<std::string>{"org.freedesktop.FileManager1",
                                         "/org/freedesktop/FileManager1",
                                         "org.freedesktop.FileManager1"},
                "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
            ASSERT_TRUE(mock->running());
            // The last argument is Python code the mock runs for each ShowItems call; raising
            // there turns the answer into a D-Bus error.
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
        // One call with the containing folder is expected in every case, also when the opener
        // itself fails: there is no second attempt with another path.
        EXPECT_EQ(opener.calls(), std::vector<std::string>{c.expectedFolder});
        if (mock) {
            // The file manager was asked once before the fallback took over.
            EXPECT_EQ(mock->methodCalls("ShowItems").size(), 1U);
        }
    }
}

// The opener's own output never reaches our stderr; its last line explains a
// failure.
TEST(FileManagerDbus, TheOpenersOutputIsCapturedIntoTheFailure) {
    REQUIRE_PRIVATE_BUS();
    TempDir dir;
    // Writes to both output streams, with the useful message last, and exits with a status of its
    // own.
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
    // The item's parent folder is what reaches the opener as $1. The www-browser line before the
    // last one is left out; an opener that prints nothing gives the bare status, as in the test
    // above.
    EXPECT_EQ(shown.error().message,
              "xdg-open: exit status 3 (xdg-open: no method available for opening '/nowhere')");
    EXPECT_EQ(ours, std::vector<std::string>{});
}

TEST(FileManagerDbus, MissingOpenerIsAnError) {
    REQUIRE_PRIVATE_BUS();
    TempDir empty;
    // PATH holds nothing but an empty directory, so the lookup itself fails and no process is
    // started.
    ScopedEnv path("PATH", empty.path().c_str());
    const Status shown = FileManagerDbus(2000ms).showItem("/nowhere/file.sh");
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error().message, "exec: \"xdg-open\": executable file not found in $PATH");
}

}  // namespace
}  // namespace talvane
