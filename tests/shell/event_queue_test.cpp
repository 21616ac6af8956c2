#include "shell/page/event_queue.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvane {
namespace {

using nlohmann::json;

TEST(EventQueue, HoldsEventsUntilThePageIsReadyThenDeliversThemInOrder) {
    EventQueue queue;
    EXPECT_FALSE(queue.push("execution:log", R"({"n":1})", true));  // not ready: no flush
    EXPECT_FALSE(queue.push("execution:open-log", "42", true));
    EXPECT_FALSE(queue.takeBatch().has_value());

    EXPECT_TRUE(queue.setReady(true));  // ready with events waiting: schedule a flush
    auto batch = queue.takeBatch();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(json::parse(batch->eventsJson()),
              json::parse(R"([{"name":"execution:log","data":{"n":1}},
                              {"name":"execution:open-log","data":42}])"));
    EXPECT_EQ(queue.queuedBytes(), 0u);
}

TEST(EventQueue, SchedulesOneFlushAtATimeAndOneBatchInFlight) {
    EventQueue queue;
    queue.setReady(true);
    EXPECT_TRUE(queue.push("a", "1", true));   // first event: schedule
    EXPECT_FALSE(queue.push("b", "2", true));  // flush already scheduled
    auto first = queue.takeBatch();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->eventCount, 2u);

    EXPECT_FALSE(queue.push("c", "3", true));  // a batch is in flight: wait for it
    EXPECT_FALSE(queue.takeBatch().has_value());
    EXPECT_FALSE(queue.batchDone(first->sequence + 100));  // not the batch in flight
    EXPECT_TRUE(queue.batchDone(first->sequence));         // done, "c" waits: schedule
    auto second = queue.takeBatch();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(json::parse(second->eventsJson())[0]["name"], "c");
    EXPECT_FALSE(queue.batchDone(second->sequence));  // nothing left
}

TEST(EventQueue, SplitsLargeBurstsIntoCappedBatchesKeepingOrder) {
    EventQueue queue(EventQueue::Limits{1u << 20, 200});
    queue.setReady(true);
    const std::string big(500, 'x');  // larger than a batch on its own
    for (int i = 0; i < 30; ++i) {
        queue.push("execution:log", json{{"i", i}}.dump(), true);
        if (i == 10) queue.push("execution:log", json{{"i", "big"}, {"s", big}}.dump(), true);
    }
    std::vector<int> seen;
    bool bigSeen = false;
    int batches = 0;
    while (auto batch = queue.takeBatch()) {
        ++batches;
        const json array = json::parse(batch->eventsJson());
        if (array.size() > 1) {
            EXPECT_LE(batch->eventsJson().size(), 200u);
        }
        for (const json& event : array) {
            if (event["data"]["i"] == "big") {
                EXPECT_EQ(array.size(), 1u);  // an oversized event travels alone
                EXPECT_EQ(seen.size(), 11u);  // and in its place
                bigSeen = true;
            } else {
                seen.push_back(event["data"]["i"].get<int>());
            }
        }
        queue.batchDone(batch->sequence);
    }
    EXPECT_TRUE(bigSeen);
    EXPECT_GT(batches, 3);
    ASSERT_EQ(seen.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(seen[i], i);
}

TEST(EventQueue, AFullQueueMakesTheWriterWaitForTheReaderWithoutLosingEvents) {
    constexpr std::size_t kBound = 400;
    constexpr int kEvents = 200;
    EventQueue queue(EventQueue::Limits{kBound, 150});
    queue.setReady(true);
    std::atomic<int> pushed{0};
    std::thread writer([&] {
        for (int i = 0; i < kEvents; ++i) {
            queue.push("execution:log", json{{"i", i}, {"pad", std::string(40, 'p')}}.dump(), true);
            ++pushed;
        }
    });
    // No reader yet: the writer fills the queue up to the bound and stops.
    while (queue.queuedBytes() + 100 <= kBound) std::this_thread::yield();
    EXPECT_LT(pushed.load(), kEvents);
    EXPECT_LE(queue.queuedBytes(), kBound);

    std::vector<int> seen;
    while (static_cast<int>(seen.size()) < kEvents) {
        EXPECT_LE(queue.queuedBytes(), kBound);
        auto batch = queue.takeBatch();
        if (!batch) {
            std::this_thread::yield();
            continue;
        }
        for (const json& event : json::parse(batch->eventsJson())) {
            seen.push_back(event["data"]["i"].get<int>());
        }
        queue.batchDone(batch->sequence);
    }
    writer.join();
    for (int i = 0; i < kEvents; ++i) EXPECT_EQ(seen[i], i);
}

TEST(EventQueue, OrderPerWriterHoldsWithManyWriters) {
    EventQueue queue(EventQueue::Limits{2000, 300});
    queue.setReady(true);
    constexpr int kWriters = 4;
    constexpr int kEach = 300;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&queue, w] {
            for (int i = 0; i < kEach; ++i) queue.push("e", json{{"w", w}, {"i", i}}.dump(), true);
        });
    }
    std::vector<int> next(kWriters, 0);
    int total = 0;
    while (total < kWriters * kEach) {
        auto batch = queue.takeBatch();
        if (!batch) {
            std::this_thread::yield();
            continue;
        }
        for (const json& event : json::parse(batch->eventsJson())) {
            const int w = event["data"]["w"].get<int>();
            EXPECT_EQ(event["data"]["i"].get<int>(), next[w]);
            next[w] = event["data"]["i"].get<int>() + 1;
            ++total;
        }
        queue.batchDone(batch->sequence);
    }
    for (std::thread& t : writers) t.join();
}

TEST(EventQueue, TheUiThreadNeverWaitsEvenOverTheBound) {
    EventQueue queue(EventQueue::Limits{100, 1000});  // not ready: nothing leaves
    for (int i = 0; i < 20; ++i) queue.push("e", json{{"i", i}}.dump(), false);
    EXPECT_EQ(queue.queuedEvents(), 20u);
    EXPECT_GT(queue.queuedBytes(), 100u);
}

TEST(EventQueue, CloseReleasesABlockedWriterAndDropsLaterEvents) {
    EventQueue queue(EventQueue::Limits{100, 1000});  // never ready: the writer blocks
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) queue.push("e", json{{"i", i}}.dump(), true);
        finished = true;
    });
    while (queue.queuedBytes() + 30 <= 100) std::this_thread::yield();
    EXPECT_FALSE(finished.load());
    queue.close();
    writer.join();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(queue.push("e", "1", true));
    EXPECT_FALSE(queue.setReady(true));
    EXPECT_FALSE(queue.takeBatch().has_value());
    EXPECT_EQ(queue.queuedEvents(), 0u);
}

TEST(EventQueue, AReloadedPageGetsTheEventsHeldSinceItWentAway) {
    EventQueue queue;
    queue.setReady(true);
    queue.push("e", "1", true);
    auto lost = queue.takeBatch();  // in flight when the page goes away
    ASSERT_TRUE(lost.has_value());
    queue.setReady(false);
    EXPECT_FALSE(queue.push("e", "2", true));  // held
    EXPECT_TRUE(queue.setReady(true));         // the old batch does not hold it up
    auto batch = queue.takeBatch();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(json::parse(batch->eventsJson())[0]["data"], 2);
    EXPECT_FALSE(queue.batchDone(lost->sequence));  // stale completion is ignored
    EXPECT_FALSE(queue.takeBatch().has_value());    // "2" is still in flight
}

TEST(EventQueue, EncodesNamesAsJsonAndEmptyDataAsNull) {
    EventQueue queue;
    queue.setReady(true);
    queue.push("we\"ird\n\xff", "", true);
    const auto batch = queue.takeBatch();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(
        batch->script,
        "void window.__talvane.dispatch([{\"name\":\"we\\\"ird\\n\xef\xbf\xbd\",\"data\":null}]);");
    const json events = json::parse(batch->eventsJson());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "we\"ird\n\xef\xbf\xbd");
    EXPECT_TRUE(events[0]["data"].is_null());
}

}  // namespace
}  // namespace talvane
