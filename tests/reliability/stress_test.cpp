// Many threads call the service's operations at random for a bounded time
// (TALVANE_STRESS_SECONDS, default 3; TALVANE_STRESS_THREADS, default 8).
// Meant for ThreadSanitizer, which reports any race; the test itself fails
// on a deadlock (a thread that does not come back), on a run left behind,
// and on a catalogue that is no longer consistent afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "execution/login_path.h"
#include "reliability_support.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

enum Op { kExecute, kStop, kGetState, kCreate, kReorder, kDelete, kOpCount };
constexpr const char* kOpNames[] = {"ExecuteEntry", "StopEntry",      "GetState",
                                    "CreateEntry",  "ReorderEntries", "DeleteEntry"};

// The state as the page asks for it: GetState through the bridge's dispatcher.
Result<nlohmann::json> bridgeState(const Dispatcher& dispatcher) {
    auto answer = dispatcher.call("GetState", nlohmann::json::array());
    if (!answer) return fail(answer.error());
    return nlohmann::json::parse(*answer);
}

TEST(Stress, RandomOperationsFromManyThreads) {
    ScopedEnv shell("SHELL", "/nonexistent/login-shell");
    resetUserShellPathCacheForTesting();
    TempDir dir;
    const std::string db = (dir / "talvane.db").string();
    auto created = LauncherService::createAt(db);
    ASSERT_TRUE(created.has_value());
    LauncherService& service = **created;
    const Dispatcher dispatcher(service);

    const std::vector<std::string> scripts = {
        dir.write("quick.sh", "#!/bin/sh\necho quick\n", 0755).string(),
        dir.write("short.sh", "#!/bin/sh\nsleep 0.05\necho short >&2\nexit 1\n", 0755).string(),
        dir.write("busy.sh", "#!/bin/sh\ni=0\nwhile [ $i -lt 200 ]; do echo $i; i=$((i+1)); done\n",
                  0755)
            .string(),
        dir.write("stubborn.sh", "#!/bin/sh\ntrap '' TERM\nsleep 0.3\n", 0755).string(),
    };

    std::mutex idsMutex;                   // guards ids and inFlight
    std::vector<std::int64_t> ids;         // every id ever created (deleted ones too)
    std::multiset<std::int64_t> inFlight;  // ids with an ExecuteEntry call in progress
    const auto pickId = [&](std::mt19937& random) -> std::int64_t {
        const std::lock_guard lock(idsMutex);
        if (ids.empty()) return 1;
        return ids[random() % ids.size()];
    };
    // Mostly an entry that is being run right now, so that stops meet runs.
    const auto pickRunning = [&](std::mt19937& random) -> std::int64_t {
        {
            const std::lock_guard lock(idsMutex);
            if (!inFlight.empty() && random() % 4 != 0) {
                auto it = inFlight.begin();
                std::advance(it, random() % inFlight.size());
                return *it;
            }
        }
        return pickId(random);
    };

    const int threads = static_cast<int>(testing::envNumber("TALVANE_STRESS_THREADS", 8));
    const auto duration = std::chrono::seconds(testing::envNumber("TALVANE_STRESS_SECONDS", 3));
    const auto end = std::chrono::steady_clock::now() + duration;
    std::atomic<long> counts[kOpCount] = {};
    std::atomic<long> succeeded[kOpCount] = {};
    std::atomic<long> badResults{0};

    const auto worker = [&](unsigned seed) {
        std::mt19937 random(seed);
        while (std::chrono::steady_clock::now() < end) {
            const int op = static_cast<int>(random() % kOpCount);
            ++counts[op];
            bool ok = false;
            switch (op) {
                case kExecute: {
                    const std::int64_t id = pickId(random);
                    {
                        const std::lock_guard lock(idsMutex);
                        inFlight.insert(id);
                    }
                    const ExecutionResult r = service.ExecuteEntry(id);
                    {
                        const std::lock_guard lock(idsMutex);
                        inFlight.erase(inFlight.find(id));
                    }
                    ok = r.status == RunStatus::Success;
                    if (r.status != RunStatus::Success && r.status != RunStatus::Failed &&
                        r.status != RunStatus::Stopped) {
                        ++badResults;
                    }
                    break;
                }
                case kStop:
                    ok = service.StopEntry(pickRunning(random)).has_value();
                    break;
                case kGetState:
                    ok = bridgeState(dispatcher).has_value();
                    break;
                case kCreate: {
                    EntryInput input;
                    input.groupId = 1 + static_cast<std::int64_t>(random() % 3);
                    input.name = "e" + std::to_string(random() % 1000);
                    input.scriptPath = scripts[random() % scripts.size()];
                    if (auto entry = service.CreateEntry(input)) {
                        const std::lock_guard lock(idsMutex);
                        ids.push_back(entry->id);
                        ok = true;
                    }
                    break;
                }
                case kReorder: {
                    const std::int64_t group = 1 + static_cast<std::int64_t>(random() % 3);
                    std::vector<std::int64_t> order;
                    if (auto state = bridgeState(dispatcher)) {
                        for (const auto& e : state->at("entries")) {
                            if (e.at("groupId") == group)
                                order.push_back(e.at("id").get<std::int64_t>());
                        }
                    }
                    std::shuffle(order.begin(), order.end(), random);
                    if (!order.empty() && random() % 4 == 0) order.pop_back();  // a partial list
                    ok = service.ReorderEntries(group, order).has_value();
                    break;
                }
                case kDelete:
                    // Rarer than creation, so that the catalogue grows.
                    if (random() % 3 == 0) ok = service.DeleteEntry(pickId(random)).has_value();
                    break;
                default:
                    break;
            }
            if (ok) ++succeeded[op];
        }
    };

    std::vector<std::future<void>> running;
    for (int t = 0; t < threads; ++t) {
        running.push_back(std::async(std::launch::async, worker, 7919u * (t + 1)));
    }
    // A thread that has not come back long after the end is stuck.
    for (auto& f : running) {
        if (f.wait_until(end + 90s) != std::future_status::ready) {
            ADD_FAILURE() << "a worker did not return: deadlock or a run that never ends";
            std::abort();  // the workers cannot be joined
        }
    }

    long total = 0;
    for (int op = 0; op < kOpCount; ++op) {
        total += counts[op];
        std::cout << "[ figures  ] " << kOpNames[op] << ": " << counts[op] << " calls, "
                  << succeeded[op] << " succeeded\n";
    }
    std::cout << "[ figures  ] " << total << " calls from " << threads << " threads in "
              << duration.count() << " s\n";
    EXPECT_EQ(badResults, 0);
    EXPECT_GT(succeeded[kExecute], 0);
    EXPECT_GT(succeeded[kCreate], 0);

    // No run is left: every known entry answers that it is not running, and
    // no child process remains.
    for (const std::int64_t id : ids) {
        const auto stopped = service.StopEntry(id);
        ASSERT_FALSE(stopped.has_value());
        EXPECT_EQ(stopped.error().message, "该入口当前没有运行中的进程");
    }
    EXPECT_TRUE(testing::waitUntil([] { return testing::childrenOf(::getpid()).empty(); }));

    // The catalogue is consistent: every entry in an existing group, unique
    // positions within each group, and SQLite's own checks pass.
    const auto answer = bridgeState(dispatcher);
    ASSERT_TRUE(answer.has_value());
    std::set<std::int64_t> groups;
    for (const auto& g : answer->at("groups")) groups.insert(g.at("id").get<std::int64_t>());
    std::map<std::int64_t, std::set<std::int64_t>> positions;
    for (const auto& e : answer->at("entries")) {
        const auto id = e.at("id").get<std::int64_t>();
        const auto groupId = e.at("groupId").get<std::int64_t>();
        const auto sortOrder = e.at("sortOrder").get<std::int64_t>();
        EXPECT_TRUE(groups.contains(groupId)) << "entry " << id;
        EXPECT_TRUE(positions[groupId].insert(sortOrder).second)
            << "two entries at position " << sortOrder << " in group " << groupId;
    }
    ASSERT_TRUE(service.close().has_value());
    EXPECT_EQ(testing::integrityCheck(db), "ok");
}

}  // namespace
}  // namespace talvane
