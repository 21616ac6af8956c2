// A run started by another process on the same catalogue (talvane-headless,
// a real second process): refused here while it runs, told to the page as
// started and finished, stopped from here through its lock. Runs of
// `talvane run` that end between two looks of the watcher, told from their
// history records, and the notification of one that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/texts.h"
#include "execution/executor.h"
#include "execution/login_path.h"
#include "execution/run_lock.h"
#include "notify/execution_notifications.h"
#include "notify/notify_fakes.h"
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
    const char* binDir = std::getenv("TALVANE_TEST_BIN_DIR");
    const std::string driver = std::string(binDir ? binDir : ".") + "/src/tools/talvane-headless";
    const std::unique_ptr<FILE, PipeCloser> other(
        ::popen(("exec '" + driver + "' > /dev/null").c_str(), "w"));
    ASSERT_TRUE(other);
    std::fprintf(other.get(), "{\"id\": 1, \"method\": \"ExecuteEntry\", \"args\": [%lld]}\n",
                 static_cast<long long>(entry->id));
    std::fflush(other.get());
    ASSERT_TRUE(testing::waitUntil([&] { return !testing::readText(pidFile).empty(); }));
    const pid_t child = std::stoi(testing::readText(pidFile));

    ASSERT_TRUE(testing::waitUntil([&] { return !runEvents(sink, entry->id).empty(); }));
    EXPECT_EQ(runEvents(sink, entry->id), std::vector<std::string>{"started"});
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
}

// A service on a fresh catalogue whose watcher looks only when asked (or
// once an hour): a run elsewhere that starts and ends before the look is
// over when it is made, shorter than any interval between two looks.
struct ElsewhereFixture {
    testing::TempDir dir;
    testing::ScopedEnv shell{"SHELL", "no-login-shell"};
    // The catalogue of this test, for the `talvane run` processes too.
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
    // `talvane run <id>` in a process of its own, to its end (its history
    // record is written by then); answers its exit status.
    static int runElsewhere(std::int64_t id) {
        const char* binDir = std::getenv("TALVANE_TEST_BIN_DIR");
        return testing::runProgram(
            {std::string(binDir ? binDir : ".") + "/src/app/talvane", "run", std::to_string(id)});
    }
};

TEST(RunsElsewhere, ARunThatEndsBetweenTwoLooksIsToldFromItsRecordOnce) {
    ElsewhereFixture f;
    ASSERT_TRUE(f.service);
    const std::int64_t id = f.entry("短", "echo quick-output\nexit 3\n");
    f.watch();

    ASSERT_EQ(ElsewhereFixture::runElsewhere(id), 3);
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
    ASSERT_EQ(ElsewhereFixture::runElsewhere(id), 3);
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
        ASSERT_EQ(ElsewhereFixture::runElsewhere(id), status);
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
