/*
 * Tests ExecutionNotifications and its text functions against fakes, without a bus or a real
 * window. The notifier owns its FakeBackend, so each test talks to the backend through a shared
 * BackendScript: it sets the answers there, normally before the start, and reads what arrived.
 * Runs go in through notifyCompletion, clicks and failures through the callbacks the notifier
 * registered, and results appear in the script, the window, the event sink or the captured log.
 * Because the fake backend calls back on the caller's thread, the tests check results at once and
 * never wait.
 */
#include "notify/execution_notifications.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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

using Failure = NotificationBackend::Failure;

// What a FakeBackend answers and what it saw; shared with the test because
// the notifier owns the backend.
struct BackendScript {
    std::mutex mutex;                                    // guards every field
    std::optional<Error> unavailable;                    // start reports it
    std::optional<std::pair<Failure, Error>> postFails;  // every post reports it
    // What stop() answers; success unless a test sets an error.
    Status stop = ok();
    std::vector<Notification> posted;
    int starts = 0;
    int stops = 0;
    // Kept after stop(), which lets a test deliver a late click or failure.
    NotificationBackend::Callbacks callbacks;

    // Returns a copy taken under the lock, so the callback itself runs with the mutex free. A
    // callback that led back into the backend would otherwise lock the same mutex twice and hang.
    NotificationBackend::Callbacks registered() {
        std::lock_guard lock(mutex);
        return callbacks;
    }
    void click(std::int64_t entryId) {
        const auto copy = registered();
        // A fatal assertion in a helper ends only the helper, so an empty callback is never called
        // but the test goes on.
        ASSERT_TRUE(copy.clicked) << "no click callback registered";
        copy.clicked(entryId);
    }
};

// Calls back on the caller's thread, at once.
class FakeBackend final : public NotificationBackend {
public:
    explicit FakeBackend(std::shared_ptr<BackendScript> script) : script_(std::move(script)) {}

    // The callbacks are stored before a failure is reported, and the report is made after the lock
    // is released, because registered() takes the same mutex.
    void start(Callbacks callbacks) override {
        std::optional<Error> unavailable;
        {
            std::lock_guard lock(script_->mutex);
            ++script_->starts;
            script_->callbacks = std::move(callbacks);
            unavailable = script_->unavailable;
        }
        if (unavailable) script_->registered().failed(Failure::Unavailable, *unavailable);
    }
    // A scripted failure goes out through the failed callback and the notification is not
    // recorded. The result is true either way: the post was taken, and its failure is a separate
    // report.
    bool post(Notification notification) override {
        std::optional<std::pair<Failure, Error>> fails;
        {
            std::lock_guard lock(script_->mutex);
            fails = script_->postFails;
            if (!fails) script_->posted.push_back(std::move(notification));
        }
        if (fails) script_->registered().failed(fails->first, fails->second);
        return true;
    }
    Status stop() override {
        std::lock_guard lock(script_->mutex);
        ++script_->stops;
        return script_->stop;
    }

private:
    std::shared_ptr<BackendScript> script_;
};

ExecutionResult runResult(std::int64_t id, RunStatus status, int exitCode = 0,
                          std::int64_t durationMs = 0) {
    ExecutionResult result;
    result.entryId = id;
    result.status = status;
    result.exitCode = exitCode;
    result.durationMs = durationMs;
    return result;
}

// Reduces captured log lines to their messages, so that the comparisons do not depend on the
// prefix with the date.
std::vector<std::string> messages(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(logMessage(line));
    return out;
}

// A started notifier over fakes.
struct Harness {
    std::shared_ptr<BackendScript> script = std::make_shared<BackendScript>();
    FakeWindow window;
    RecordingSink events;
    // Declared last and so destroyed first, while the window and the sink still exist. A pointer,
    // because some tests destroy the notifier early or make a second one on the same window.
    std::unique_ptr<ExecutionNotifications> notifier;

    void make() {
        notifier = std::make_unique<ExecutionNotifications>(window, events,
                                                            std::make_unique<FakeBackend>(script));
    }
    void started() {
        make();
        notifier->start();
    }
    std::vector<Notification> posted() {
        // The list is copied under the lock; a caller must not hold script->mutex already.
        std::lock_guard lock(script->mutex);
        return script->posted;
    }
};

TEST(CompletionNotification, NameIsFoldedTrimmedAndCut) {
    const std::string hundred = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "字";
        return s;
    }();
    // The character takes three bytes in UTF-8, so 80 characters are the first 240 bytes.
    const std::string eighty = hundred.substr(0, 80 * 3);
    const std::string exactly80(80, 'a');
    struct Case {
        std::string name;
        std::string expected;
    };
    // The limit is 80 characters, not bytes, and the ellipsis comes on top of it. Exactly 80 stay
    // uncut. 79 letters, a space and "bc" make 82, so the cut falls right after the space, which
    // stays in front of the ellipsis. Ideographic and no-break spaces fold like ASCII ones, a name
    // of whitespace alone becomes the entry id, and an invalid byte becomes U+FFFD.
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

TEST(CompletionNotification, TitlesBodiesAndEntry) {
    struct Case {
        ExecutionResult result;
        std::string title;
        std::string body;
    };
    // The unit follows the size: 850 stays in ms, 1234 becomes 1.2 s, 117050 is 117 s and so 1 min
    // 57 s, and 7380000 is 7380 s and so 2 h 3 min. A failed run shows its exit code and no
    // duration.
    const Case cases[] = {
        {runResult(7, RunStatus::Success, 0, 1234), "任务执行成功",
         "Build all\n已完成，用时 1.2 秒。点击查看执行日志。"},
        {runResult(7, RunStatus::Success, 0, 0), "任务执行成功",
         "Build all\n已完成，用时 0 ms。点击查看执行日志。"},
        {runResult(7, RunStatus::Success, 0, 850), "任务执行成功",
         "Build all\n已完成，用时 850 ms。点击查看执行日志。"},
        {runResult(7, RunStatus::Success, 0, 117050), "任务执行成功",
         "Build all\n已完成，用时 1 分 57 秒。点击查看执行日志。"},
        {runResult(7, RunStatus::Success, 0, 7'380'000), "任务执行成功",
         "Build all\n已完成，用时 2 小时 3 分。点击查看执行日志。"},
        {runResult(7, RunStatus::Failed, -1, 5), "任务执行失败",
         "Build all\n退出码 -1。点击查看错误信息和执行日志。"},
        {runResult(7, RunStatus::Failed, 127, 5), "任务执行失败",
         "Build all\n退出码 127。点击查看错误信息和执行日志。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const Notification n = completionNotification(" Build  all ", c.result);
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.entryId, 7);
    }
}

// Whether a finished run is posted, by status, where the user is looking and
// shutdown.
TEST(ExecutionNotifications, PostsOnlyFinishedRunsTheUserIsNotLookingAt) {
    struct Case {
        const char* what;
        RunStatus status;
        bool active;
        bool inFront;
        bool closing;
        bool posted;
    };
    // A finished run is held back only if the application is active and its window is in front;
    // one of the two is not enough. Stopped and still running states are never posted.
    const Case cases[] = {
        {"success in background", RunStatus::Success, false, false, false, true},
        {"failure in background", RunStatus::Failed, false, true, false, true},
        {"stopped run", RunStatus::Stopped, false, false, false, false},
        {"unknown status", RunStatus::Running, false, false, false, false},
        {"active with window in front", RunStatus::Success, true, true, false, false},
        {"active, only window minimised", RunStatus::Success, true, false, false, true},
        {"after shutdown", RunStatus::Success, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.started();
        h.window.inFront = c.inFront;
        // A notifier that has just started takes the application as active, so only the inactive
        // cases need an event.
        if (!c.active) h.window.fireResignedActive();

        StderrCapture capture;
        if (c.closing) h.notifier->shutdown();
        h.notifier->notifyCompletion(" Build  all ", runResult(9, c.status, 3, 1500));
        // Runs that are not posted are dropped without a log line.
        EXPECT_EQ(messages(capture.lines()), std::vector<std::string>{});

        const auto posted = h.posted();
        ASSERT_EQ(posted.size(), c.posted ? 1U : 0U);
        if (c.posted) {
            EXPECT_EQ(posted[0].entryId, 9);
            // "Build all" and the line break are 10 bytes: the folded name is the first line of
            // the body.
            EXPECT_EQ(posted[0].body.substr(0, 10), "Build all\n");
        }
    }
}

TEST(ExecutionNotifications, ActiveFlagFollowsApplicationEvents) {
    Harness h;
    h.started();
    // The window stays in front for both runs, so the active flag alone decides: the first is
    // posted, the second is not.
    h.window.inFront = true;
    h.window.fireResignedActive();
    h.notifier->notifyCompletion("a", runResult(1, RunStatus::Success));
    h.window.fireBecameActive();
    h.notifier->notifyCompletion("b", runResult(2, RunStatus::Success));
    const auto posted = h.posted();
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(posted[0].entryId, 1);
}

TEST(ExecutionNotifications, FailuresAreOneLogLineEach) {
    struct Case {
        const char* what;
        std::optional<std::pair<Failure, Error>> postFails;
        Status stop;
        std::vector<std::string> log;
    };
    // The kind of failure picks the wording: ServerGone says that the service has exited,
    // NotPosted only that sending failed. The error's own message follows the colon.
    const Case cases[] = {
        {"all well", std::nullopt, ok(), {}},
        {"server gone",
         std::pair{Failure::ServerGone, Error(ErrorKind::System, "no owner")},
         ok(),
         {"发送任务完成通知失败，通知服务已退出: no owner"}},
        {"post fails",
         std::pair{Failure::NotPosted, Error(ErrorKind::System, "server gone")},
         ok(),
         {"发送任务完成通知失败: server gone"}},
        {"stop fails", std::nullopt, fail(ErrorKind::System, "stuck"), {"关闭系统通知失败: stuck"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StderrCapture capture;
        Harness h;
        // Set before started(), so the answers are in place for the first call to the backend.
        h.script->postFails = c.postFails;
        h.script->stop = c.stop;
        h.started();
        h.notifier->notifyCompletion("x", runResult(4, RunStatus::Success));
        h.notifier->shutdown();
        EXPECT_EQ(messages(capture.lines()), c.log);
        EXPECT_EQ(h.posted().size(), c.postFails ? 0U : 1U);
        // Taken only after h.posted(), which locks the same mutex.
        std::lock_guard lock(h.script->mutex);
        EXPECT_EQ(h.script->starts, 1);
        EXPECT_EQ(h.script->stops, 1);
    }
}

TEST(ExecutionNotifications, ServiceThatCannotStartLogsOnceAndPostsNothing) {
    StderrCapture capture;
    Harness h;
    h.script->unavailable = Error(ErrorKind::System, "no server on the bus");
    h.started();
    // A second start must not try the backend again; starts stays at 1 below.
    h.notifier->start();
    h.notifier->notifyCompletion("x", runResult(4, RunStatus::Failed, 1));
    // Neither the shutdown nor the destructor stops a backend that could not start, hence the 0
    // stops, and neither adds a log line.
    h.notifier->shutdown();
    h.notifier.reset();

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(logMessage(lines[0]), "系统通知不可用: no server on the bus");
    EXPECT_EQ(lines[0].substr(4, 1), "/");  // date prefix
    std::lock_guard lock(h.script->mutex);
    EXPECT_TRUE(h.script->posted.empty());
    EXPECT_EQ(h.script->starts, 1);
    EXPECT_EQ(h.script->stops, 0);
}

TEST(ExecutionNotifications, NothingBeforeStartAndStartedOnce) {
    Harness h;
    h.make();
    h.notifier->notifyCompletion("a", runResult(1, RunStatus::Success));  // not started: ignored
    h.notifier->start();
    h.notifier->start();
    h.notifier->notifyCompletion("b", runResult(2, RunStatus::Success));
    h.notifier.reset();  // the destructor shuts down
    std::lock_guard lock(h.script->mutex);
    EXPECT_EQ(h.script->starts, 1);
    EXPECT_EQ(h.script->stops, 1);
    ASSERT_EQ(h.script->posted.size(), 1U);
    // The run that ended before the start is dropped and not kept for later.
    EXPECT_EQ(h.script->posted[0].entryId, 2);
}

TEST(ExecutionNotifications, ClickOpensTheLogOfAPositiveEntryId) {
    struct Case {
        std::int64_t entryId;
        std::string expectedData;  // empty: ignored
    };
    // The largest 64-bit id shows that the id reaches the event as text without being narrowed.
    // Zero and negative ids belong to no entry: they open no log and leave the window where it is.
    const Case cases[] = {
        {42, "42"},
        {9223372036854775807, "9223372036854775807"},
        {0, ""},
        {-3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entryId);
        Harness h;
        h.started();
        h.script->click(c.entryId);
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

// A click or a failure that the backend reports while it stops changes
// nothing and writes nothing.
TEST(ExecutionNotifications, CallbacksAfterShutdownAreQuiet) {
    Harness h;
    h.started();
    h.notifier->shutdown();
    // Begins after the shutdown, so it sees only what the late callbacks write.
    StderrCapture capture;
    h.script->click(42);
    h.script->registered().failed(Failure::NotPosted, Error(ErrorKind::System, "cancelled"));
    h.script->registered().failed(Failure::ServerGone, Error(ErrorKind::System, "cancelled"));
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(h.events.events().empty());
    EXPECT_EQ(h.window.broughtToFront, 0);
}

// The window keeps a notifier's subscriptions for the life of the
// application: after the notifier is gone they still run (under
// AddressSanitizer a touch of the freed notifier fails here), and a notifier
// made later on the same window follows the window's state on its own.
TEST(ExecutionNotifications, WindowEventsAfterTheNotifierIsGoneAreHarmless) {
    Harness h;
    h.started();
    h.notifier.reset();
    // These run the subscriptions of a notifier that no longer exists.
    h.window.fireResignedActive();
    h.window.fireBecameActive();
    h.window.fireStarted();
    EXPECT_TRUE(h.events.events().empty());
    EXPECT_EQ(h.window.broughtToFront, 0);

    // The second notifier subscribes to the same window, so each event now reaches the old
    // subscriptions as well as the new ones.
    h.started();
    h.window.inFront = true;
    h.window.fireBecameActive();
    h.notifier->notifyCompletion("in front", runResult(1, RunStatus::Success));
    // Both conditions are turned round before the second run, so only "behind" is posted.
    h.window.inFront = false;
    h.window.fireResignedActive();
    h.notifier->notifyCompletion("behind", runResult(2, RunStatus::Success));
    const auto posted = h.posted();
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(posted[0].entryId, 2);
}

}  // namespace
}  // namespace talvane
