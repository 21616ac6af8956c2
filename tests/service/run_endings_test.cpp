// Runs the service ends itself: every run at close (the window's quit, the
// termination signals, the end of the headless driver's input), and an
// entry's run when the entry or its group is deleted. Real processes on a
// real catalogue; the log is read for history writes that failed.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "core/texts.h"
#include "execution/executor.h"
#include "execution/login_path.h"
#include "notify/stderr_capture.h"
#include "service/launcher_service.h"
#include "support/processes.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

// One background run in progress: its entry, its process group, its answer.
struct Going {
    std::int64_t id = 0;
    pid_t group = 0;
    std::future<ExecutionResult> result;
};

class RunEndingsTest : public ::testing::Test {
protected:
    RunEndingsTest() : shell_("SHELL", "no-login-shell") {
        resetUserShellPathCacheForTesting();
        auto created = LauncherService::createAt(databasePath());
        if (!created) throw std::runtime_error(created.error().message);
        service_ = std::move(*created);
        service_->attachShell(ShellHandle{&sink_, nullptr, nullptr, nullptr});
    }

    std::string databasePath() const { return (dir_ / "talvane.db").string(); }

    // An entry of the group whose run writes its pid, starts a background
    // job and waits: its whole process group must be stopped.
    std::int64_t addLongEntry(std::int64_t groupId, const std::string& name) {
        const std::string pidFile = (dir_ / (name + ".pid")).string();
        const auto script = dir_.write(
            name + ".sh", "#!/bin/sh\necho $$ > '" + pidFile + "'\n(sleep 60) &\nsleep 60\n", 0755);
        auto entry = service_->CreateEntry(
            EntryInput{groupId, name, "", script.string(), "", "", false, {}, {}, ""});
        EXPECT_TRUE(entry) << entry.error().message;
        return entry ? entry->id : 0;
    }

    // Starts the entry's run and waits until its script runs.
    Going start(std::int64_t id, const std::string& name) {
        Going going;
        going.id = id;
        going.result =
            std::async(std::launch::async, [this, id] { return service_->ExecuteEntry(id); });
        const std::string pidFile = (dir_ / (name + ".pid")).string();
        EXPECT_TRUE(testing::waitUntil([&] { return !testing::readText(pidFile).empty(); }));
        going.group = std::stoi("0" + testing::readText(pidFile));
        EXPECT_FALSE(testing::groupMembers(going.group).empty());
        return going;
    }

    testing::ScopedEnv shell_;
    testing::TempDir dir_;
    testing::RecordingSink sink_;  // outlives the service
    std::unique_ptr<LauncherService> service_;
};

TEST_F(RunEndingsTest, CloseStopsEveryRunAndRecordsItBeforeTheDatabaseCloses) {
    std::vector<Going> runs;
    for (const std::string name : {"watcher", "server"}) {
        runs.push_back(start(addLongEntry(1, name), name));
    }
    EXPECT_EQ(service_->runningEntryNames(), (std::vector<std::string>{"watcher", "server"}));

    testing::StderrCapture log;
    ASSERT_TRUE(service_->close());
    for (Going& run : runs) {
        // Answered before close returned.
        ASSERT_EQ(run.result.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(run.result.get().status, RunStatus::Stopped);
        EXPECT_TRUE(testing::groupMembers(run.group).empty());
    }
    EXPECT_TRUE(service_->runningEntryNames().empty());
    // Nothing failed to be written ("写入运行历史失败: database is closed").
    EXPECT_EQ(log.lines(), std::vector<std::string>{});

    auto catalogue = Catalog::open(databasePath());
    ASSERT_TRUE(catalogue) << catalogue.error().message;
    for (const Going& run : runs) {
        auto records = (*catalogue)->runHistory(run.id, 0);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 1u) << run.id;
        EXPECT_EQ(records->front().status, RunStatus::Stopped);
    }
}

// DeleteGroup and DeleteEntry of an entry that runs: the run is stopped
// (its whole process group) and recorded before the entry goes; its record
// then goes with it. Nothing fails to be written afterwards.
TEST_F(RunEndingsTest, DeletingARunningEntryOrItsGroupStopsTheRunFirst) {
    for (const bool wholeGroup : {true, false}) {
        SCOPED_TRACE(wholeGroup ? "DeleteGroup" : "DeleteEntry");
        auto group = service_->CreateGroup(GroupInput{wholeGroup ? "整组" : "单个", ""});
        ASSERT_TRUE(group) << group.error().message;
        const std::string name = wholeGroup ? "server" : "watcher";
        const std::int64_t id = addLongEntry(group->id, name);
        const std::int64_t resting = addLongEntry(group->id, name + "-idle");
        Going run = start(id, name);

        testing::StderrCapture log;
        const Status deleted =
            wholeGroup ? service_->DeleteGroup(group->id) : service_->DeleteEntry(id);
        ASSERT_TRUE(deleted) << deleted.error().message;
        EXPECT_TRUE(testing::groupMembers(run.group).empty());
        const bool answered = run.result.wait_for(0s) == std::future_status::ready;
        EXPECT_TRUE(answered) << "the run outlived its entry";
        if (!answered) (void)service_->StopEntry(id);
        EXPECT_EQ(run.result.get().status, RunStatus::Stopped);
        service_->executor().flushHistory();
        // No "写入运行历史失败: FOREIGN KEY constraint failed".
        EXPECT_EQ(log.lines(), std::vector<std::string>{});

        EXPECT_EQ(service_->catalog().getEntry(id).error().message, texts::kEntryMissing);
        SQLite::Database catalogue(databasePath(), SQLite::OPEN_READONLY);
        SQLite::Statement left(catalogue, "SELECT COUNT(*) FROM run_history WHERE entry_id = ?");
        left.bind(1, id);
        ASSERT_TRUE(left.executeStep());
        EXPECT_EQ(left.getColumn(0).getInt64(), 0);
        EXPECT_EQ(service_->catalog().getEntry(resting).has_value(), !wholeGroup);
    }
}

}  // namespace
}  // namespace talvane
