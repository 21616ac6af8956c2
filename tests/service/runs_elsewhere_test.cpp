// A run started by another process on the same catalogue (talvane-headless,
// a real second process): refused here while it runs, told to the page as
// started (within a second) and finished, stopped from here through its
// lock; what is left of it when that process was killed is never signalled
// from here and gives way. Runs of another process that end between two
// looks of the watcher, told from their history records, and the
// notification of one that fails.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/texts.h"
#include "execution/execution_records.h"
#include "execution/executor.h"
#include "execution/login_path.h"
#include "execution/process.h"
#include "execution/run_lock.h"
#include "notify/execution_notifications.h"
#include "notify/notify_fakes.h"
#include "ports/event_sink.h"
#include "service/bridge_names.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "support/processes.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;

// The kinds and statuses of one entry's run events, in order ("started",
// "finished:stopped", …); output events left out.
std::vector<std::string> runEvents(testing::RecordingSink& sink, std::int64_t id) {
    std::vector<std::string> found;
    for (const auto& [name, data] : sink.events()) {
        const json event = json::parse(data);
        if (event.at("entryId") != id || event.at("kind") == "output") continue;
        std::string text = event.at("kind");
        if (text == "finished") text += ":" + event.at("status").get<std::string>();
        found.push_back(text);
    }
    return found;
}

struct PipeCloser {
    void operator()(FILE* file) const { ::pclose(file); }
};

std::string driverPath() {
    const char* binDir = std::getenv("TALVANE_TEST_BIN_DIR");
    return std::string(binDir ? binDir : ".") + "/src/tools/talvane-headless";
}

// The driver, its output thrown away; calls are written to its input, which
// stays open until it goes (then it stops its runs and ends).
std::unique_ptr<FILE, PipeCloser> startDriver() {
    return std::unique_ptr<FILE, PipeCloser>(
        ::popen(("exec '" + driverPath() + "' > /dev/null").c_str(), "w"));
}

void executeIn(FILE* driver, std::int64_t entryId) {
    std::fprintf(driver, "{\"id\": %lld, \"method\": \"ExecuteEntry\", \"args\": [%lld]}\n",
                 static_cast<long long>(entryId), static_cast<long long>(entryId));
    std::fflush(driver);
}

// When each entry's first "started" event was emitted, read on the steady
// clock in the emitting thread (the watcher's).
class StartTimes final : public EventSink {
public:
    using Clock = std::chrono::steady_clock;
    void executionLog(const ExecutionEvent& event) override {
        if (event.kind != "started") return;
        const Clock::time_point now = Clock::now();
        {
            const std::lock_guard lock(mutex_);
            times_.try_emplace(event.entryId, now);
        }
        changed_.notify_all();
    }
    void openLog(std::int64_t) override {}
    // The entry's start time, once told within limit.
    std::optional<Clock::time_point> waitFor(std::int64_t entryId,
                                             std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return times_.contains(entryId); }))
            return std::nullopt;
        return times_.at(entryId);
    }

private:
    std::mutex mutex_;  // guards times_
    std::condition_variable changed_;
    std::map<std::int64_t, Clock::time_point> times_;
};

TEST(RunsElsewhere, AreRefusedToldAndStoppedHere) {
    testing::TempDir dir;
    const testing::ScopedEnv shell("SHELL", "no-login-shell");
    const testing::ScopedEnv data("TALVANE_DATA_DIR", dir.path().c_str());
    resetUserShellPathCacheForTesting();
    // Outlives the service, whose watcher tells it until the service goes.
    testing::RecordingSink sink;
    auto created = LauncherService::createAt((dir / "talvane.db").string());
    ASSERT_TRUE(created) << created.error().message;
    LauncherService& service = **created;
    service.attachShell(ShellHandle{&sink, nullptr, nullptr, nullptr});
    service.watchRunsElsewhere();

    const std::string pidFile = (dir / "pid").string();
    const std::string script =
        dir.write("hold.sh", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 300\n", 0755)
            .string();
    auto entry = service.CreateEntry(EntryInput{1, "别处", "", script, "", "", false, {}, {}, ""});
    ASSERT_TRUE(entry) << entry.error().message;

    // The other process runs the entry (its input stays open meanwhile).
    const auto other = startDriver();
    ASSERT_TRUE(other);
    executeIn(other.get(), entry->id);
    ASSERT_TRUE(testing::waitUntil([&] { return !testing::readText(pidFile).empty(); }));
    const pid_t child = std::stoi(testing::readText(pidFile));

    ASSERT_TRUE(testing::waitUntil([&] { return !runEvents(sink, entry->id).empty(); }));
    EXPECT_EQ(runEvents(sink, entry->id), std::vector<std::string>{"started"});
    // A page that comes now takes it up as running elsewhere, without output.
    const json started = json::parse(sink.events().back().second);
    const auto live = service.GetLiveRuns();
    ASSERT_TRUE(live && live->size() == 1u);
    EXPECT_EQ(live->front().entryId, entry->id);
    EXPECT_EQ(live->front().entryName, "别处");
    EXPECT_EQ(live->front().startedAt, started.at("timestamp"));
    EXPECT_TRUE(live->front().elsewhere);
    EXPECT_EQ(live->front().output, "");
    const ExecutionResult refused = service.ExecuteEntry(entry->id);
    EXPECT_EQ(refused.status, RunStatus::Failed);
    EXPECT_EQ(refused.error, texts::kAlreadyRunning);
    EXPECT_FALSE(testing::processGone(child));

    ASSERT_TRUE(service.StopEntry(entry->id));
    EXPECT_TRUE(testing::processGone(child));
    // After the refused start's own events (started, finished as failed),
    // the other run's end, as its process recorded it.
    const std::vector<std::string> told{"started", "started", "finished:failed",
                                        "finished:stopped"};
    ASSERT_TRUE(testing::waitUntil([&] { return runEvents(sink, entry->id).size() >= 4; }));
    EXPECT_EQ(runEvents(sink, entry->id), told);
    const auto history = service.GetRunHistory(entry->id, 5);
    ASSERT_TRUE(history);
    std::vector<RunStatus> statuses;
    for (const RunRecord& record : *history) statuses.push_back(record.status);
    std::ranges::sort(statuses);
    EXPECT_EQ(statuses, (std::vector<RunStatus>{RunStatus::Failed, RunStatus::Stopped}));
    // Free again.
    EXPECT_TRUE(RunLocks(LauncherService::runLockFolderFor((dir / "talvane.db").string()))
                    .acquire(entry->id));
    // Gone from the live runs with the watcher's look that told its end.
    EXPECT_TRUE(testing::waitUntil([&] { return service.GetLiveRuns()->empty(); }));
}

// This process's run, as GetLiveRuns answers it while it goes: its start as
// its started event had it, the end of its output as its events carried it
// (the page's limit and one unit more, in whole characters), the position of
// that end as its last output event has it, and whether it is being
// stopped; gone once it has ended.
TEST(LiveRuns, AreAnsweredWithTheirLatestOutputUntilTheyEnd) {
    testing::TempDir dir;
    const testing::ScopedEnv shell("SHELL", "no-login-shell");
    resetUserShellPathCacheForTesting();
    testing::RecordingSink sink;
    auto created = LauncherService::createAt((dir / "talvane.db").string());
    ASSERT_TRUE(created) << created.error().message;
    LauncherService& service = **created;
    service.attachShell(ShellHandle{&sink, nullptr, nullptr, nullptr});
    const Dispatcher dispatcher(service);

    // More output than the page keeps, ending with characters of two units;
    // then it waits, deaf to SIGTERM.
    const std::string script = dir.write("talk.sh",
                                         "#!/bin/sh\ntrap '' TERM\n"
                                         "head -c 300000 /dev/zero | tr '\\0' x\n"
                                         "printf '\\n中文😀\\nready\\n'\n"
                                         "exec sleep 300\n",
                                         0755)
                                   .string();
    auto entry = service.CreateEntry(EntryInput{1, "说话", "", script, "", "", false, {}, {}, ""});
    ASSERT_TRUE(entry) << entry.error().message;
    auto run = std::async(std::launch::async, [&] { return service.ExecuteEntry(entry->id); });
    ASSERT_TRUE(testing::waitUntil(
        [&] { return sink.outputText(entry->id, "stdout").ends_with("ready\n"); }));

    std::string startedAt;
    std::int64_t lastEnd = 0;
    for (const auto& [name, data] : sink.events()) {
        const json event = json::parse(data);
        if (event.at("entryId") != entry->id) continue;
        if (event.at("kind") == "started") startedAt = event.at("timestamp");
        if (event.at("kind") == "output") lastEnd = event.at("outputEnd");
    }
    const std::string whole = sink.outputText(entry->id, "stdout");
    // 300000 x, a line feed, 中文 and 😀 (two units) and a line feed, "ready\n".
    const std::int64_t units = 300000 + 1 + 4 + 1 + 6;
    EXPECT_EQ(lastEnd, units);

    auto answer = dispatcher.call("GetLiveRuns", json::array());
    ASSERT_TRUE(answer) << answer.error().message;
    const json live = json::parse(*answer);
    ASSERT_EQ(live.size(), 1u);
    const json& item = live.at(0);
    EXPECT_EQ(item.at("entryId"), entry->id);
    EXPECT_EQ(item.at("entryName"), "说话");
    EXPECT_EQ(item.at("startedAt"), startedAt);
    EXPECT_EQ(item.at("outputEnd"), units);
    EXPECT_EQ(item.at("stopping"), false);
    EXPECT_EQ(item.at("elsewhere"), false);
    const std::string output = item.at("output");
    EXPECT_TRUE(whole.ends_with(output));
    // The limit and one unit more: x, then "\n中文😀\nready\n" (12 units in 18
    // bytes).
    EXPECT_EQ(output.size(), bridge::kLogTextLimit + 1 - 12 + 18);

    // While the stop waits for the run (SIGKILL after 1.5 s), it is stopping.
    auto stopped = std::async(std::launch::async, [&] { return service.StopEntry(entry->id); });
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto runs = service.GetLiveRuns();
        return runs && runs->size() == 1u && runs->front().stopping;
    }));
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(run.get().status, RunStatus::Stopped);
    EXPECT_TRUE(service.GetLiveRuns()->empty());
}

// The window looks for runs elsewhere once per poll: a run started elsewhere
// just after one look is told at the next, so the time between its "started"
// and that of the run told at the look before is one poll interval as the
// watcher keeps it (its own looks, timed on its own thread). The shortest of
// three such intervals is at most a second and what one look takes: a look
// that wakes late cannot fail it, a longer poll always does.
TEST(RunsElsewhere, AreToldWithinASecondOfTheirStart) {
    using namespace std::chrono_literals;
    constexpr auto kBound = 1000ms;  // the README's "within a second"
    constexpr auto kLook = 200ms;    // one look and the wake-up before it
    testing::TempDir dir;
    const testing::ScopedEnv shell("SHELL", "no-login-shell");
    const testing::ScopedEnv data("TALVANE_DATA_DIR", dir.path().c_str());
    resetUserShellPathCacheForTesting();
    StartTimes starts;  // outlives the service's watcher
    auto created = LauncherService::createAt((dir / "talvane.db").string());
    ASSERT_TRUE(created) << created.error().message;
    LauncherService& service = **created;
    service.attachShell(ShellHandle{&starts, nullptr, nullptr, nullptr});
    service.watchRunsElsewhere();
    const std::string script = dir.write("hold.sh", "#!/bin/sh\nexec sleep 300\n", 0755).string();
    std::vector<std::int64_t> ids;
    for (int k = 0; k < 4; ++k) {
        auto entry = service.CreateEntry(
            EntryInput{1, "别处" + std::to_string(k), "", script, "", "", false, {}, {}, ""});
        ASSERT_TRUE(entry) << entry.error().message;
        ids.push_back(entry->id);
    }

    const auto other = startDriver();
    ASSERT_TRUE(other);
    executeIn(other.get(), ids[0]);
    auto previous = starts.waitFor(ids[0], 30s);
    ASSERT_TRUE(previous) << "a run elsewhere was never told";
    auto shortest = StartTimes::Clock::duration::max();
    for (std::size_t k = 1; k < ids.size(); ++k) {
        // Started elsewhere as soon as the previous one was told, well
        // before the next look.
        executeIn(other.get(), ids[k]);
        const auto told = starts.waitFor(ids[k], 5 * kBound);
        ASSERT_TRUE(told) << "run " << k << " elsewhere not told within " << (5 * kBound).count()
                          << " ms";
        shortest = std::min(shortest, *told - *previous);
        previous = told;
    }
    EXPECT_LE(shortest, kBound + kLook)
        << "shortest time between looks: "
        << std::chrono::duration_cast<std::chrono::milliseconds>(shortest).count() << " ms";
}

// The run's starter is killed (SIGKILL: it cannot remove the lock file) and
// then its group; a process the run detached from its group (setsid) still
// holds the lock. A stop from here cannot show that the group the lock names
// is the run's (its leader is gone, its id free for any program) and sends
// nothing; the next start takes the lock over, as nothing of the run's group
// is left.
TEST(RunsElsewhere, WhatALockOutlivesIsNeverSignalledAndGivesWay) {
    testing::TempDir dir;
    const testing::ScopedEnv shell("SHELL", "no-login-shell");
    const testing::ScopedEnv data("TALVANE_DATA_DIR", dir.path().c_str());
    resetUserShellPathCacheForTesting();
    auto created = LauncherService::createAt((dir / "talvane.db").string());
    ASSERT_TRUE(created) << created.error().message;
    LauncherService& service = **created;

    const std::string folder = dir.path().string();
    const std::string script = dir.write("leave.sh",
                                         "#!/bin/sh\ncd '" + folder +
                                             "'\n"
                                             "if [ -e again ]; then echo again; exit 0; fi\n"
                                             "setsid sleep 300 </dev/null >/dev/null 2>&1 &\n"
                                             "echo $! > detached\n"
                                             "echo $PPID > starter\n"
                                             "echo $$ > leader\n"
                                             "exec sleep 300\n",
                                         0755)
                                   .string();
    auto entry = service.CreateEntry(EntryInput{1, "留下", "", script, "", "", false, {}, {}, ""});
    ASSERT_TRUE(entry) << entry.error().message;

    const char* binDir = std::getenv("TALVANE_TEST_BIN_DIR");
    const std::string driver = std::string(binDir ? binDir : ".") + "/src/tools/talvane-headless";
    std::unique_ptr<FILE, PipeCloser> other(
        ::popen(("exec '" + driver + "' > /dev/null").c_str(), "w"));
    ASSERT_TRUE(other);
    std::fprintf(other.get(), "{\"id\": 1, \"method\": \"ExecuteEntry\", \"args\": [%lld]}\n",
                 static_cast<long long>(entry->id));
    std::fflush(other.get());
    const auto pidIn = [&](const char* name) {
        const std::string text = testing::readText((dir / name).string());
        return text.empty() ? 0 : std::stoi(text);
    };
    ASSERT_TRUE(testing::waitUntil([&] { return pidIn("leader") > 0; }));
    const pid_t detached = pidIn("detached");
    const pid_t starter = pidIn("starter");
    const pid_t leader = pidIn("leader");
    ASSERT_GT(detached, 0);
    ASSERT_GT(starter, 0);
    // Out of the run's group once setsid has run.
    ASSERT_TRUE(
        testing::waitUntil([&] { return testing::groupMembers(leader) == std::vector{leader}; }));
    const struct Reaper {
        pid_t pid;
        ~Reaper() { ::kill(pid, SIGKILL); }
    } reaper{detached};

    ASSERT_EQ(::kill(starter, SIGKILL), 0);
    other.reset();  // reaped
    ASSERT_EQ(::kill(-leader, SIGKILL), 0);
    // Gone for good once the system has reaped it: its id is free.
    ASSERT_TRUE(testing::waitUntil([&] { return !processStartTime(leader); }));
    const RunLocks locks(LauncherService::runLockFolderFor((dir / "talvane.db").string()));
    ASSERT_TRUE(locks.holder(entry->id));
    EXPECT_EQ(locks.holder(entry->id)->processGroup, leader);

    const Status stopped = service.StopEntry(entry->id);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message,
              std::string(texts::kStopFailed) + std::string(texts::kGroupNotProved));
    EXPECT_FALSE(testing::processGone(detached));

    dir.write("again", "");
    const ExecutionResult again = service.ExecuteEntry(entry->id);
    EXPECT_EQ(again.status, RunStatus::Success) << again.error;
    EXPECT_EQ(again.output, "again");
    EXPECT_FALSE(testing::processGone(detached));
}

// A service on a fresh catalogue whose watcher looks only when asked (or
// once an hour): a run elsewhere that starts and ends before the look is
// over when it is made, shorter than any interval between two looks.
struct ElsewhereFixture {
    testing::TempDir dir;
    testing::ScopedEnv shell{"SHELL", "no-login-shell"};
    // The catalogue of this test, for the other processes too.
    testing::ScopedEnv data{"TALVANE_DATA_DIR", dir.path().c_str()};
    testing::RecordingSink sink;  // outlives the service
    std::unique_ptr<LauncherService> service;

    ElsewhereFixture() {
        resetUserShellPathCacheForTesting();
        auto created = LauncherService::createAt((dir / "talvane.db").string());
        EXPECT_TRUE(created) << created.error().message;
        if (!created) return;
        service = std::move(*created);
        service->attachShell(ShellHandle{&sink, nullptr, nullptr, nullptr});
    }
    void watch() { service->watchRunsElsewhere(std::chrono::hours(1)); }
    std::int64_t entry(const std::string& name, const std::string& body) {
        const std::string script = dir.write(name + ".sh", "#!/bin/sh\n" + body, 0755).string();
        auto made =
            service->CreateEntry(EntryInput{1, name, "", script, "", "", false, {}, {}, ""});
        EXPECT_TRUE(made) << made.error().message;
        return made ? made->id : 0;
    }
    // A run of the entry in talvane-headless, a process of its own, to that
    // process's end (its history record is written by then); its input
    // stays open until the run has answered (its end would stop the run).
    // Answers the run's exit code (-2 when no answer came).
    int runElsewhere(std::int64_t id) const {
        const char* binDir = std::getenv("TALVANE_TEST_BIN_DIR");
        const std::string driver =
            std::string(binDir ? binDir : ".") + "/src/tools/talvane-headless";
        const std::string out = (dir / "answer.jsonl").string();
        std::filesystem::remove(out);
        std::unique_ptr<FILE, PipeCloser> other(
            ::popen(("exec '" + driver + "' > '" + out + "'").c_str(), "w"));
        if (!other) return -2;
        std::fprintf(other.get(), "{\"id\": 1, \"method\": \"ExecuteEntry\", \"args\": [%lld]}\n",
                     static_cast<long long>(id));
        std::fflush(other.get());
        int exitCode = -2;
        testing::waitUntil([&] {
            std::istringstream lines(testing::readText(out));
            for (std::string line; std::getline(lines, line);) {
                const json answer = json::parse(line, nullptr, false);
                if (answer.is_object() && answer.contains("result")) {
                    exitCode = answer["result"].value("exitCode", -2);
                    return true;
                }
            }
            return false;
        });
        other.reset();  // the end of its input: it closes and exits
        return exitCode;
    }
};

TEST(RunsElsewhere, ARunThatEndsBetweenTwoLooksIsToldFromItsRecordOnce) {
    ElsewhereFixture f;
    ASSERT_TRUE(f.service);
    const std::int64_t id = f.entry("短", "echo quick-output\nexit 3\n");
    f.watch();

    ASSERT_EQ(f.runElsewhere(id), 3);
    f.service->lookForRunsElsewhere();
    const std::vector<std::string> once{"started", "finished:failed"};
    ASSERT_TRUE(testing::waitUntil([&] { return runEvents(f.sink, id).size() >= 2; }));
    EXPECT_EQ(runEvents(f.sink, id), once);
    EXPECT_EQ(f.sink.outputText(id, "stdout"), "quick-output");
    const json finished = json::parse(f.sink.events().back().second);
    EXPECT_EQ(finished.at("exitCode"), 3);
    EXPECT_EQ(finished.at("entryName"), "短");

    // A run of this process is told by its executor alone, not again from
    // its record; a second run elsewhere is told once, after it.
    EXPECT_EQ(f.service->ExecuteEntry(id).status, RunStatus::Failed);
    f.service->executor().flushHistory();
    ASSERT_EQ(f.runElsewhere(id), 3);
    f.service->lookForRunsElsewhere();
    ASSERT_TRUE(testing::waitUntil([&] { return runEvents(f.sink, id).size() >= 6; }));
    EXPECT_EQ(runEvents(f.sink, id),
              (std::vector<std::string>{"started", "finished:failed", "started", "finished:failed",
                                        "started", "finished:failed"}));
    const auto history = f.service->GetRunHistory(id, 10);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->size(), 3u);
}

// What the notifier saw posted; it calls back on the caller's thread.
class RecordingBackend final : public NotificationBackend {
public:
    void start(Callbacks) override {}
    bool post(Notification notification) override {
        const std::lock_guard lock(mutex_);
        posted_.push_back(std::move(notification));
        return true;
    }
    Status stop() override { return ok(); }
    std::vector<Notification> posted() {
        const std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    std::mutex mutex_;  // guards posted_
    std::vector<Notification> posted_;
};

TEST(RunsElsewhere, AFailureElsewhereNotifiesWhileTheWindowIsNotInFront) {
    ElsewhereFixture f;
    ASSERT_TRUE(f.service);
    testing::FakeWindow window;
    auto backend = std::make_unique<RecordingBackend>();
    RecordingBackend& posts = *backend;
    ExecutionNotifications notifier(window, f.sink, std::move(backend));
    f.service->attachNotifier(&notifier);
    notifier.start();
    const std::int64_t good = f.entry("好", "exit 0\n");
    const std::int64_t bad = f.entry("坏", "exit 3\n");
    f.watch();
    // The window is in front for the first question only (the first
    // failure); a success elsewhere asks nothing.
    window.queueAnswers({true});

    const auto runAndTell = [&](std::int64_t id, int status, const std::string& told) {
        const std::size_t before = runEvents(f.sink, id).size();
        ASSERT_EQ(f.runElsewhere(id), status);
        f.service->lookForRunsElsewhere();
        ASSERT_TRUE(testing::waitUntil([&] { return runEvents(f.sink, id).size() >= before + 2; }));
        EXPECT_EQ(runEvents(f.sink, id).back(), told);
    };
    runAndTell(good, 0, "finished:success");  // not in front, but a success
    runAndTell(bad, 3, "finished:failed");    // in front
    runAndTell(bad, 3, "finished:failed");    // not in front: notified
    ASSERT_TRUE(testing::waitUntil([&] { return !posts.posted().empty(); }));
    const std::vector<Notification> posted = posts.posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].entryId, bad);
    EXPECT_EQ(posted[0].title, texts::kNotificationFailedTitle);
    EXPECT_EQ(posted[0].body, fmt::format(texts::kNotificationFailedBody, "坏", 3));
    notifier.shutdown();
}

}  // namespace
}  // namespace talvane
