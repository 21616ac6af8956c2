// The catalogue under database faults, through the headless driver (a real
// process on a real SQLite file): a write lock held by another process,
// the file made read-only, the data folder removed, the driver killed in
// the middle of writes. Each test says what must survive.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "reliability_support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace talvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::HeadlessProcess;
using testing::LockHolder;
using testing::TempDir;

HeadlessProcess::Options driverOptions(const std::string& dataDir) {
    HeadlessProcess::Options options;
    options.dataDir = dataDir;
    return options;
}

std::vector<std::string> groupNames(const json& state) {
    std::vector<std::string> names;
    for (const json& group : state["result"]["groups"]) names.push_back(group["name"]);
    return names;
}

std::int64_t groupId(const json& state, const std::string& name) {
    for (const json& group : state["result"]["groups"]) {
        if (group["name"] == name) return group["id"];
    }
    return -1;
}

TEST(DatabaseFaults, WriteLockHeldTwoSecondsIsWaitedFor) {
    TempDir dir;
    HeadlessProcess driver(driverOptions(dir.path().string()));
    ASSERT_TRUE(driver.call("GetState", json::array()).contains("result"));

    LockHolder holder((dir / "talvane.db").string(), 2);
    ASSERT_TRUE(holder.locked());
    // Readers are not held up by a writer (WAL).
    EXPECT_TRUE(driver.call("GetState", json::array()).contains("result"));
    // The write waits for the lock (busy timeout 5 s) and then succeeds.
    const json created = driver.call("CreateGroup", json::array({{{"name", "after"}}}));
    ASSERT_TRUE(created.contains("result")) << created.dump();
    EXPECT_TRUE(holder.release());

    const json state = driver.call("GetState", json::array());
    // The holder's group was committed first: the waiting write came after it.
    ASSERT_GT(groupId(state, "held"), 0) << state.dump();
    EXPECT_GT(groupId(state, "after"), groupId(state, "held"));
    EXPECT_EQ(created["result"]["id"], groupId(state, "after"));
}

TEST(DatabaseFaults, WriteLockHeldTooLongFailsClearlyThenServiceResumes) {
    TempDir dir;
    dir.write("job.sh", "#!/bin/sh\necho ran\n", 0755);
    HeadlessProcess driver(driverOptions(dir.path().string()));
    const json entry = driver.call(
        "CreateEntry",
        json::array(
            {{{"groupId", 1}, {"name", "job"}, {"scriptPath", (dir / "job.sh").string()}}}));
    ASSERT_TRUE(entry.contains("result")) << entry.dump();

    // Held for longer than the busy timeout (5 s) of each of the two writes
    // below, which wait one after the other on the one connection, until
    // released.
    LockHolder holder((dir / "talvane.db").string(), 60);
    ASSERT_TRUE(holder.locked());
    // Both writes give up after the busy timeout with SQLite's own text; the
    // run fails at recording the click and starts no process.
    const std::int64_t create = driver.send("CreateGroup", json::array({{{"name", "lost"}}}));
    const std::int64_t run = driver.send("ExecuteEntry", json::array({entry["result"]["id"]}));
    const auto created = driver.answer(create, 30s);
    const auto ran = driver.answer(run, 30s);
    ASSERT_TRUE(created && ran);
    EXPECT_EQ((*created)["error"], "database is locked");
    EXPECT_EQ((*ran)["result"]["status"], "failed");
    EXPECT_EQ((*ran)["result"]["message"], "记录点击失败");
    EXPECT_EQ((*ran)["result"]["error"], "database is locked");
    EXPECT_TRUE(driver.call("GetState", json::array()).contains("result"));
    EXPECT_TRUE(holder.release());

    // Normal service again.
    EXPECT_TRUE(driver.call("CreateGroup", json::array({{{"name", "again"}}})).contains("result"));
    const json again = driver.call("ExecuteEntry", json::array({entry["result"]["id"]}));
    EXPECT_EQ(again["result"]["status"], "success") << again.dump();
    EXPECT_EQ(again["result"]["output"], "ran");
    const auto names = groupNames(driver.call("GetState", json::array()));
    EXPECT_TRUE(std::find(names.begin(), names.end(), "held") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "again") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "lost") == names.end());
    driver.closeInput();
    const int status = driver.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testing::integrityCheck((dir / "talvane.db").string()), "ok");
}

// The driver under an unprivileged user when the test runs as root, so that
// file modes count. That user runs a copy of the driver from the test's
// folder: the build's folder may lie where only root may enter.
HeadlessProcess::Options unprivileged(const TempDir& dir, const std::filesystem::path& dataDir) {
    HeadlessProcess::Options options = driverOptions(dataDir.string());
    if (::geteuid() == 0) {
        const testing::Account nobody = testing::unprivilegedAccount();
        options.uid = nobody.uid;
        options.gid = nobody.gid;
        testing::openToEveryone(dir.path());
        options.program = testing::copyProgramInto(testing::headlessDriverPath(), dir.path());
        EXPECT_EQ(::chown(dataDir.c_str(), options.uid, options.gid), 0);
    }
    return options;
}

TEST(DatabaseFaults, ReadOnlyDatabaseFile) {
    TempDir dir;
    const auto data = dir / "data";
    std::filesystem::create_directory(data);
    const std::string db = (data / "talvane.db").string();
    {
        HeadlessProcess driver(unprivileged(dir, data));
        ASSERT_TRUE(
            driver.call("CreateGroup", json::array({{{"name", "before"}}})).contains("result"));
        // Made read-only while the driver runs: the open connection keeps
        // working, and what it writes is kept.
        ASSERT_EQ(::chmod(db.c_str(), 0444), 0);
        const json during = driver.call("CreateGroup", json::array({{{"name", "during"}}}));
        EXPECT_TRUE(during.contains("result")) << during.dump();
        driver.closeInput();
        const int status = driver.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << driver.standardError();
    }
    // A start on the read-only file: reads work, every write fails with
    // SQLite's text, nothing crashes, and the service goes on answering.
    HeadlessProcess driver(unprivileged(dir, data));
    const json state = driver.call("GetState", json::array());
    ASSERT_TRUE(state.contains("result")) << state.dump() << driver.standardError();
    const auto names = groupNames(state);
    EXPECT_TRUE(std::find(names.begin(), names.end(), "during") != names.end());
    for (const auto& [method, args] :
         {std::pair{"CreateGroup", json::array({{{"name", "x"}}})},
          std::pair{"UpdateGroup", json::array({1, {{"name", "y"}}})},
          std::pair{"ReorderGroups", json::array({json::array({2, 1})})},
          std::pair{"DeleteGroup", json::array({1})}}) {
        const json answer = driver.call(method, args);
        EXPECT_EQ(answer["error"], "attempt to write a readonly database") << method;
    }
    EXPECT_EQ(groupNames(driver.call("GetState", json::array())), names);
    driver.closeInput();
    const int status = driver.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(driver.standardError(), "");
}

// A start on a read-only catalogue leaves SQLite's side files read-only too;
// once the user makes the catalogue writable again, the next start opens it
// and writes, with nothing else to repair by hand.
TEST(DatabaseFaults, ReadOnlyThenWritableAgainOpens) {
    TempDir dir;
    const auto data = dir / "data";
    std::filesystem::create_directory(data);
    const std::string db = (data / "talvane.db").string();
    {
        HeadlessProcess driver(unprivileged(dir, data));
        ASSERT_TRUE(
            driver.call("CreateGroup", json::array({{{"name", "kept"}}})).contains("result"));
        driver.closeInput();
        ASSERT_EQ(driver.wait(), 0);
    }
    ASSERT_EQ(::chmod(db.c_str(), 0400), 0);
    {
        HeadlessProcess driver(unprivileged(dir, data));
        const json state = driver.call("GetState", json::array());
        ASSERT_TRUE(state.contains("result")) << state.dump() << driver.standardError();
        EXPECT_EQ(driver.call("CreateGroup", json::array({{{"name", "refused"}}}))["error"],
                  "attempt to write a readonly database");
        driver.closeInput();
        ASSERT_EQ(driver.wait(), 0);
    }
    ASSERT_EQ(::chmod(db.c_str(), 0600), 0);
    HeadlessProcess driver(unprivileged(dir, data));
    const json again = driver.call("CreateGroup", json::array({{{"name", "again"}}}));
    ASSERT_TRUE(again.contains("result")) << again.dump() << driver.standardError();
    const auto names = groupNames(driver.call("GetState", json::array()));
    EXPECT_TRUE(std::find(names.begin(), names.end(), "kept") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "again") != names.end());
    driver.closeInput();
    EXPECT_EQ(driver.wait(), 0);
    EXPECT_EQ(driver.standardError(), "");
    for (const char* side : {"-wal", "-shm"}) {
        struct stat st {};
        if (::stat((db + side).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << side;
        }
    }
}

// What holds when the data folder is removed under a running driver: every
// call is answered, runs still run, the driver ends normally, and the next
// start makes a fresh folder and catalogue.
TEST(DatabaseFaults, DataFolderRemovedWhileRunningKeepsServing) {
    TempDir dir;
    const auto script = dir.write("scripts/job.sh", "#!/bin/sh\necho ran\n", 0755);
    const auto data = dir / "data";
    {
        HeadlessProcess driver(driverOptions(data.string()));
        const json entry = driver.call(
            "CreateEntry",
            json::array({{{"groupId", 1}, {"name", "job"}, {"scriptPath", script.string()}}}));
        ASSERT_TRUE(entry.contains("result"));
        std::filesystem::remove_all(data);

        for (const auto& [method, args] :
             {std::pair{"GetState", json::array()},
              std::pair{"CreateGroup", json::array({{{"name", "after"}}})},
              std::pair{"UpdateGroup", json::array({1, {{"name", "renamed"}}})},
              std::pair{"ReorderGroups", json::array({json::array({3, 2, 1})})}}) {
            const json answer = driver.call(method, args);
            EXPECT_TRUE(answer.contains("result") || answer["error"].is_string()) << method;
        }
        const json ran = driver.call("ExecuteEntry", json::array({entry["result"]["id"]}));
        ASSERT_TRUE(ran.contains("result"));
        EXPECT_TRUE(ran["result"]["status"] == "success" ||
                    ran["result"]["message"] == "记录点击失败")
            << ran.dump();
        driver.closeInput();
        const int status = driver.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << driver.standardError();
        EXPECT_TRUE(driver.badLines().empty());
    }
    HeadlessProcess driver(driverOptions(data.string()));
    const json state = driver.call("GetState", json::array());
    ASSERT_TRUE(state.contains("result")) << driver.standardError();
    EXPECT_EQ(groupNames(state), (std::vector<std::string>{"开发", "服务器", "日常工具"}));
    EXPECT_TRUE(state["result"]["entries"].empty());
}

// After the data folder was removed, a write would go into the unlinked file
// and be gone at the next start (in WAL mode SQLite does not notice): every
// write that is acknowledged must be there after a restart.
TEST(DatabaseFaults, DataFolderRemovedWhileRunningRefusesWritesItWouldLose) {
    TempDir dir;
    const auto data = dir / "data";
    std::vector<std::string> acknowledged;
    {
        HeadlessProcess driver(driverOptions(data.string()));
        ASSERT_TRUE(driver.call("GetState", json::array()).contains("result"));
        std::filesystem::remove_all(data);
        for (int i = 0; i < 3; ++i) {
            const std::string name = "after-" + std::to_string(i);
            const json answer = driver.call("CreateGroup", json::array({{{"name", name}}}));
            if (answer.contains("result")) {
                acknowledged.push_back(name);
            } else {
                EXPECT_FALSE(answer["error"].get<std::string>().empty());
            }
        }
        driver.closeInput();
        driver.wait();
    }
    HeadlessProcess driver(driverOptions(data.string()));
    const auto names = groupNames(driver.call("GetState", json::array()));
    for (const std::string& name : acknowledged) {
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end())
            << name << " was acknowledged and is lost";
    }
}

// SIGKILL in the middle of a stream of writes, several times over: after
// each, the file passes PRAGMA integrity_check and holds every write whose
// answer had arrived.
TEST(DatabaseFaults, SigkillDuringWritesKeepsEveryAcknowledgedWrite) {
    TempDir dir;
    const std::string db = (dir / "talvane.db").string();
    const int rounds = static_cast<int>(testing::envNumber("TALVANE_RELIABILITY_KILL_ROUNDS", 5));
    constexpr int kWrites = 600;
    std::mt19937 random(20240611);
    std::map<std::int64_t, std::string> acknowledged;  // entry id -> name
    for (int round = 0; round < rounds; ++round) {
        HeadlessProcess driver(driverOptions(dir.path().string()));
        ASSERT_TRUE(driver.call("GetState", json::array()).contains("result"));
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            for (int i = 0; i < kWrites && !stop; ++i) {
                const std::string name = "r" + std::to_string(round) + "-" + std::to_string(i);
                if (i % 5 == 4) {
                    driver.send("ReorderGroups", json::array({json::array({3, 2, 1})}));
                } else {
                    driver.send("CreateEntry", json::array({{{"groupId", 1 + i % 3},
                                                             {"name", name},
                                                             {"scriptPath", "/bin/true"}}}));
                }
            }
        });
        const std::size_t killAfter = 50 + random() % 300;
        ASSERT_TRUE(testing::waitUntil([&] { return driver.answers().size() >= killAfter; }, 120s));
        driver.kill(SIGKILL);
        const int status = driver.wait();
        stop = true;
        writer.join();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        std::size_t answered = 0;
        for (const auto& [id, answer] : driver.answers()) {
            if (answer.contains("result") && answer["result"].contains("scriptPath")) {
                const auto entryId = answer["result"]["id"].get<std::int64_t>();
                acknowledged[entryId] = answer["result"]["name"].get<std::string>();
                ++answered;
            }
        }
        EXPECT_LT(answered, static_cast<std::size_t>(kWrites)) << "killed too late to count";

        EXPECT_EQ(testing::integrityCheck(db), "ok") << "after round " << round;
        SQLite::Database check(db, SQLite::OPEN_READONLY);
        SQLite::Statement query(check, "SELECT id, name FROM entries");
        std::map<std::int64_t, std::string> stored;
        while (query.executeStep()) {
            stored[query.getColumn(0).getInt64()] = query.getColumn(1).getString();
        }
        for (const auto& [id, name] : acknowledged) {
            const auto it = stored.find(id);
            ASSERT_NE(it, stored.end()) << "acknowledged entry " << id << " is lost";
            EXPECT_EQ(it->second, name);
        }
    }
    // And the next start serves them (with any write that was committed but
    // not yet answered when the driver died).
    HeadlessProcess driver(driverOptions(dir.path().string()));
    const json state = driver.call("GetState", json::array());
    std::set<std::int64_t> served;
    for (const json& entry : state["result"]["entries"])
        served.insert(entry["id"].get<std::int64_t>());
    for (const auto& [id, name] : acknowledged) EXPECT_TRUE(served.contains(id)) << name;
    std::cout << "[ figures  ] " << rounds << " kills, " << acknowledged.size()
              << " acknowledged writes, " << served.size() << " entries stored\n";
}

}  // namespace
}  // namespace talvane
