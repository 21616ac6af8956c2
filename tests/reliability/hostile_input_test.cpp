// The headless driver against input a hostile or careless user gives it: a
// login shell that floods, hangs or dies; lines of any length, with or
// without their end; calls piped one after another without waiting.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reliability_support.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::HeadlessProcess;
using testing::TempDir;

constexpr std::size_t kMiB = 1024 * 1024;
// The driver's limit on one input line.
constexpr std::size_t kLineLimit = 16 * kMiB;

// Peak resident memory of a process, in bytes (VmHWM).
std::size_t peakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

HeadlessProcess::Options driverOptions(const TempDir& dir, std::vector<std::string> environment) {
    HeadlessProcess::Options options;
    options.dataDir = (dir / "data").string();
    // Freed memory goes back at once under AddressSanitizer too, so that the
    // peak shows what the driver holds.
    environment.emplace_back("ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=4");
    options.environment = std::move(environment);
    return options;
}

std::int64_t createEcho(HeadlessProcess& driver) {
    const json entry = driver.call("CreateEntry", json::array({{{"groupId", 1},
                                                                {"name", "echo"},
                                                                {"scriptPath", "/bin/echo"},
                                                                {"arguments", "ran"}}}));
    EXPECT_TRUE(entry.contains("result")) << entry.dump();
    return entry.contains("result") ? entry["result"]["id"].get<std::int64_t>() : 0;
}

bool exitedCleanly(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whatever the login shell does, runs go on without its PATH, memory stays
// small, and both end of input and SIGTERM still end the driver.
TEST(HostileInput, LoginShellFaultsLeaveRunsWorking) {
    struct Case {
        const char* what;
        const char* body;
        bool endWithSigterm;
    };
    const Case cases[] = {
        {"floods its output", "exec yes garbage", true},
        {"floods its output", "exec yes garbage", false},
        {"is killed by a signal", "kill -KILL $$", true},
        {"never answers", "trap '' TERM HUP INT; while :; do sleep 1; done", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.endWithSigterm ? ", SIGTERM" : ", end of input"));
        TempDir dir;
        const auto shell = dir.write("shell", std::string("#!/bin/sh\n") + c.body + "\n", 0755);
        HeadlessProcess driver(driverOptions(dir, {"SHELL=" + shell.string()}));
        const std::int64_t id = createEcho(driver);
        for (int run = 0; run < 2; ++run) {
            const json ran = driver.call("ExecuteEntry", json::array({id}), 60s);
            EXPECT_EQ(ran["result"]["status"], "success") << ran.dump();
            EXPECT_EQ(ran["result"]["output"], "ran") << ran.dump();
        }
        EXPECT_LT(peakMemory(driver.pid()), 128 * kMiB);
        if (c.endWithSigterm) {
            driver.kill(SIGTERM);
        } else {
            driver.closeInput();
        }
        EXPECT_TRUE(exitedCleanly(driver.wait())) << driver.standardError();
    }
}

// SIGTERM while a run waits for a login shell that never answers: the
// driver ends once the shell's time is up, and the run is still answered.
TEST(HostileInput, SigtermWhileTheLoginShellHangs) {
    TempDir dir;
    const auto marker = dir / "asked";
    const auto shell = dir.write("shell",
                                 "#!/bin/sh\n: > '" + marker.string() +
                                     "'\ntrap '' TERM HUP INT\nwhile :; do sleep 1; done\n",
                                 0755);
    HeadlessProcess driver(driverOptions(dir, {"SHELL=" + shell.string()}));
    const std::int64_t id = createEcho(driver);
    const std::int64_t call = driver.send("ExecuteEntry", json::array({id}));
    ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(marker); }));
    driver.kill(SIGTERM);
    EXPECT_TRUE(exitedCleanly(driver.wait())) << driver.standardError();
    const auto answer = driver.answer(call, 1s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE((*answer)["result"].contains("status")) << answer->dump();
}

// A line over the limit is answered with an error (with its id when that
// can be read) and skipped as it arrives; the driver goes on serving. What it
// holds does not grow with the line: far less than a 256 MiB line, and
// nothing more for a second one that comes without its line feed for long.
TEST(HostileInput, OverlongLinesAreRefusedAndSkipped) {
    TempDir dir;
    HeadlessProcess driver(driverOptions(dir, {}));
    ASSERT_TRUE(driver.call("GetState", json::array()).contains("result"));
    const std::size_t before = peakMemory(driver.pid());
    const std::string piece(kMiB, 'y');
    constexpr int kLineMiB = 256;

    // Far over the limit, with its line feed.
    driver.sendRaw(R"({"id": 7, "method": "GetState", "args": [], "pad": ")");
    for (int i = 0; i < kLineMiB; ++i) driver.sendRaw(piece);
    driver.sendRaw("\"}\n");
    const auto refused = driver.answer(7, 120s);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ((*refused)["error"], "请求过长: 一行最多 16 MiB");
    const std::size_t afterFirst = peakMemory(driver.pid());

    // As long again without a line feed, then its end and a valid call.
    for (int i = 0; i < kLineMiB; ++i) driver.sendRaw(piece);
    driver.sendRaw("\n");
    const json after = driver.call("CreateGroup", json::array({{{"name", "after"}}}), 120s);
    EXPECT_TRUE(after.contains("result")) << after.dump();
    EXPECT_TRUE(driver.answers().contains(-1));  // the id-less answer of the long line
    const std::size_t afterSecond = peakMemory(driver.pid());
    EXPECT_LT(afterFirst - before, kLineMiB * kMiB / 2)
        << "before " << before << ", after the first line " << afterFirst;
    EXPECT_LT(afterSecond - afterFirst, 16 * kMiB)
        << "after the first line " << afterFirst << ", after the second " << afterSecond;
    driver.closeInput();
    EXPECT_TRUE(exitedCleanly(driver.wait()));
}

TEST(HostileInput, LinesJustUnderTheLimitAreServed) {
    TempDir dir;
    HeadlessProcess driver(driverOptions(dir, {}));
    const std::string head =
        R"({"id": 3, "method": "CreateGroup", "args": [{"name": "big"}], "pad": ")";
    const std::string tail = "\"}";
    std::string line = head;
    line.append(kLineLimit - head.size() - tail.size(), 'z');
    line += tail;
    ASSERT_EQ(line.size(), kLineLimit);
    driver.sendLine(line);
    const auto answer = driver.answer(3, 120s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["result"]["name"], "big") << answer->dump().substr(0, 200);
    driver.closeInput();
    EXPECT_TRUE(exitedCleanly(driver.wait()));
}

// Calls written one after another without waiting start in that order: each
// run finds the entry created just before it, while runs still go on
// side by side.
TEST(HostileInput, PipedCreateThenRunPairsAllSucceed) {
    TempDir dir;
    HeadlessProcess driver(driverOptions(dir, {}));
    constexpr int kPairs = 100;
    std::string lines;
    for (int i = 1; i <= kPairs; ++i) {
        lines += json{{"id", 2 * i},
                      {"method", "CreateEntry"},
                      {"args", json::array({{{"groupId", 1},
                                             {"name", "entry " + std::to_string(i)},
                                             {"scriptPath", "/bin/echo"},
                                             {"arguments", std::to_string(i)}}})}}
                     .dump() +
                 "\n";
        lines +=
            json{{"id", 2 * i + 1}, {"method", "ExecuteEntry"}, {"args", json::array({i})}}.dump() +
            "\n";
    }
    driver.sendRaw(lines);
    for (int i = 1; i <= kPairs; ++i) {
        const auto created = driver.answer(2 * i, 120s);
        ASSERT_TRUE(created.has_value()) << i;
        EXPECT_EQ((*created)["result"]["id"], i) << created->dump();
        const auto ran = driver.answer(2 * i + 1, 120s);
        ASSERT_TRUE(ran.has_value()) << i;
        EXPECT_EQ((*ran)["result"]["status"], "success") << ran->dump();
        EXPECT_EQ((*ran)["result"]["output"], std::to_string(i)) << ran->dump();
    }
    driver.closeInput();
    EXPECT_TRUE(exitedCleanly(driver.wait()));
}

}  // namespace
}  // namespace talvane
