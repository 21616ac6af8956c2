// The headless driver as a long-lived process: after many runs it holds no
// zombie, no descriptor and no thread more than before; and the children it
// starts begin clean although the driver itself ignores SIGPIPE.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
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

HeadlessProcess::Options options(const TempDir& dir) {
    HeadlessProcess::Options o;
    o.dataDir = dir.path().string();
    return o;
}

std::int64_t createEntry(HeadlessProcess& driver, const std::string& name, const std::string& path,
                         const std::string& arguments = "") {
    const json entry = driver.call(
        "CreateEntry",
        json::array(
            {{{"groupId", 1}, {"name", name}, {"scriptPath", path}, {"arguments", arguments}}}));
    EXPECT_TRUE(entry.contains("result")) << entry.dump();
    return entry.contains("result") ? entry["result"]["id"].get<std::int64_t>() : 0;
}

TEST(ProcessHygiene, ChildrenOfTheDriverStartClean) {
    TempDir dir;
    const auto pipeline = dir.write("pipeline.sh", "#!/bin/sh\nyes | head -1\n", 0755);
    HeadlessProcess driver(options(dir));
    const std::int64_t probe = createEntry(driver, "probe", testing::helperPath(), "probe");
    const std::int64_t piped = createEntry(driver, "pipeline", pipeline.string());

    const json probed = driver.call("ExecuteEntry", json::array({probe}));
    ASSERT_EQ(probed["result"]["status"], "success") << probed.dump();
    const json report = json::parse(probed["result"]["output"].get<std::string>());
    EXPECT_EQ(report["ignored"], json::array());  // SIGPIPE included
    EXPECT_EQ(report["blocked"], json::array());
    // 0-2, and 3: the entry's run lock, which the run's processes keep.
    EXPECT_EQ(report["fds"].size(), 4u) << report.dump();
    EXPECT_EQ(report["fds"]["3"],
              (dir.path() / "runs" / (std::to_string(probe) + ".lock")).string());

    const json ran = driver.call("ExecuteEntry", json::array({piped}));
    EXPECT_EQ(ran["result"]["status"], "success");
    EXPECT_EQ(ran["result"]["output"], "y");
}

TEST(ProcessHygiene, ManyRunsLeaveNothingBehind) {
    TempDir dir;
    const long runs = testing::envNumber("TALVANE_RELIABILITY_RUNS", 1000);
    constexpr int kEntries = 8;  // runs in flight at once (one per entry)
    HeadlessProcess driver(options(dir));
    std::vector<std::int64_t> ids;
    for (int i = 0; i < kEntries; ++i) {
        // Both streams, a pipeline and a background job that is waited for.
        const auto script = dir.write("job" + std::to_string(i) + ".sh",
                                      "#!/bin/sh\necho out $1\necho err >&2\n"
                                      "sleep 0 & wait\necho x | cat >/dev/null\nexit " +
                                          std::to_string(i % 2) + "\n",
                                      0755);
        ids.push_back(
            createEntry(driver, "job" + std::to_string(i), script.string(), std::to_string(i)));
    }
    // One run of each first, so that everything made once (the login-shell
    // lookup, the logger) is in the baseline.
    for (const std::int64_t id : ids) driver.call("ExecuteEntry", json::array({id}));
    driver.call("GetState", json::array());  // joins the finished call threads
    const pid_t pid = driver.pid();
    ASSERT_TRUE(testing::waitUntil([&] { return testing::childrenOf(pid).empty(); }));
    // Call threads end just after their answer: the baseline is the least
    // count seen while the driver is idle.
    int threads = testing::threadCount(pid);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(10ms);
        threads = std::min(threads, testing::threadCount(pid));
    }
    const auto fds = testing::openDescriptors(pid);

    long done = 0;
    long failedAsExpected = 0;
    const auto start = std::chrono::steady_clock::now();
    while (done < runs) {
        std::vector<std::int64_t> wave;
        for (int i = 0; i < kEntries && done + static_cast<long>(wave.size()) < runs; ++i) {
            wave.push_back(driver.send("ExecuteEntry", json::array({ids[i]})));
        }
        for (std::size_t i = 0; i < wave.size(); ++i) {
            const auto answer = driver.answer(wave[i], 120s);
            ASSERT_TRUE(answer.has_value()) << "run " << done << " did not end";
            const json& r = (*answer)["result"];
            if (i % 2 == 0) {
                ASSERT_EQ(r["status"], "success") << answer->dump();
            } else {
                ASSERT_EQ(r["error"], "exit status 1") << answer->dump();
                ++failedAsExpected;
            }
            // Standard output and standard error are two pipes: when both are
            // ready at once, either may be read first. The result's output has
            // no final line break.
            const std::string output = r["output"].get<std::string>();
            const std::string out = "out " + std::to_string(i);
            ASSERT_TRUE(output == out + "\nerr" || output == "err\n" + out) << output;
            ++done;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    driver.call("GetState", json::array());

    EXPECT_TRUE(testing::waitUntil([&] { return testing::childrenOf(pid).empty(); }))
        << testing::childrenOf(pid).size() << " children left (zombies included)";
    EXPECT_TRUE(testing::waitUntil([&] { return testing::threadCount(pid) == threads; }))
        << testing::threadCount(pid) << " threads, " << threads << " before";
    EXPECT_EQ(testing::openDescriptors(pid), fds);
    EXPECT_EQ(failedAsExpected, runs / 2);
    std::cout << "[ figures  ] " << done << " runs in " << seconds << " s; driver threads "
              << threads << ", descriptors " << fds.size() << " before and after\n";

    driver.closeInput();
    const int status = driver.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(driver.standardError(), "");
}

}  // namespace
}  // namespace talvane
