/*
 * Drives the page's event queue directly, with the test standing in for both the writers and the
 * page. Events enter through push or pushOpenLog, leave as one script per takeBatch, and batchDone
 * with that batch's sequence number must come before the next batch can be taken; setReady says
 * whether the page listens. The first half covers scheduling, size bounds, blocking and closing
 * with events given as JSON text. The second half builds execution records, lets a run's waiting
 * output merge, and reads the result back through drain and summary.
 */
#include "shell/page/event_queue.h"

#include "execution/event_json.h"
#include "execution/execution_events.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvane {
namespace {

using nlohmann::json;

// The last argument of push says whether the caller may be made to wait. The return value of push,
// setReady and batchDone tells the caller whether it now has to schedule a flush, so a true that
// is ignored would leave events lying in the queue.
TEST(EventQueue, HoldsEventsUntilThePageIsReadyThenDeliversThemInOrder) {
    EventQueue queue;
    EXPECT_FALSE(queue.push("execution:log", R"({"n":1})", true));  // not ready: no flush
    EXPECT_FALSE(queue.push("execution:open-log", "42", true));
    EXPECT_FALSE(queue.takeBatch().has_value());

    EXPECT_TRUE(queue.setReady(true));  // ready with events waiting: schedule a flush
    auto batch = queue.takeBatch();
    ASSERT_TRUE(batch.has_value());
    // Both sides are parsed, so spacing and key order do not matter here. The data given as text
    // is embedded as JSON and not as a string: "42" arrives as the number 42.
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
    // The second push returned false because the flush already scheduled carries its event too:
    // one flush hands over both.
    EXPECT_EQ(first->eventCount, 2u);

    EXPECT_FALSE(queue.push("c", "3", true));  // a batch is in flight: wait for it
    EXPECT_FALSE(queue.takeBatch().has_value());
    // A completion that names another sequence number must leave the batch in flight untouched,
    // otherwise two batches could be on their way to the page at once.
    EXPECT_FALSE(queue.batchDone(first->sequence + 100));  // not the batch in flight
    EXPECT_TRUE(queue.batchDone(first->sequence));         // done, "c" waits: schedule
    auto second = queue.takeBatch();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(json::parse(second->eventsJson())[0]["name"], "c");
    EXPECT_FALSE(queue.batchDone(second->sequence));  // nothing left
}

TEST(EventQueue, SplitsLargeBurstsIntoCappedBatchesKeepingOrder) {
    // The limits are the bytes that may wait and the bytes of one batch. This thread both pushes
    // and reads, so the first has to be large: a push that waited for room would wait for a reader
    // that never comes.
    EventQueue queue(EventQueue::Limits{1u << 20, 200});
    queue.setReady(true);
    const std::string big(500, 'x');  // larger than a batch on its own
    // An event such as {"name":"execution:log","data":{"i":0}} takes 39 bytes. Four of them with
    // commas and brackets make 161 bytes, and a fifth would make 201, one over the cap of 200, so
    // the burst has to be split.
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
        // The cap is checked for batches of several events, because a single event larger than the
        // cap still has to go out or it would block the queue for good.
        if (array.size() > 1) {
            EXPECT_LE(batch->eventsJson().size(), 200u);
        }
        for (const json& event : array) {
            if (event["data"]["i"] == "big") {
                EXPECT_EQ(array.size(), 1u);  // an oversized event travels alone
                // The big event was pushed right after i == 10, so exactly the eleven events 0 to
                // 10 must have come before it.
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
    // An event here is 88 to 90 bytes of JSON, so two do not fit in a batch of 150 and each batch
    // frees room for about one more push. The writer therefore keeps running into the bound while
    // the page reads.
    EventQueue queue(EventQueue::Limits{kBound, 150});
    queue.setReady(true);
    std::atomic<int> pushed{0};
    std::thread writer([&] {
        for (int i = 0; i < kEvents; ++i) {
            queue.push("execution:log", json{{"i", i}, {"pad", std::string(40, 'p')}}.dump(), true);
            // Counted after push returns, so the event whose push is still waiting is not
            // included.
            ++pushed;
        }
    });
    // No reader yet: the writer fills the queue up to the bound and stops.
    while (queue.queuedBytes() + 100 <= kBound) std::this_thread::yield();
    // The loop above ends once more than 300 of the 400 bytes are taken. 200 events need over
    // 17000 bytes, so the writer cannot have finished while nobody reads.
    EXPECT_LT(pushed.load(), kEvents);
    EXPECT_LE(queue.queuedBytes(), kBound);

    std::vector<int> seen;
    while (static_cast<int>(seen.size()) < kEvents) {
        EXPECT_LE(queue.queuedBytes(), kBound);
        auto batch = queue.takeBatch();
        // An empty result is no error: the reader may have emptied the queue before the writer
        // woke up. The loop therefore counts events received and does not stop at the first empty
        // take.
        if (!batch) {
            std::this_thread::yield();
            continue;
        }
        for (const json& event : json::parse(batch->eventsJson())) {
            seen.push_back(event["data"]["i"].get<int>());
        }
        // Without this call the next takeBatch would return nothing, no room would be freed, and
        // the writer and this loop would wait for each other for ever.
        queue.batchDone(batch->sequence);
    }
    // Joined after reading, because the writer can finish its pushes only while the reader makes
    // room.
    writer.join();
    for (int i = 0; i < kEvents; ++i) EXPECT_EQ(seen[i], i);
}

// Events of different writers may interleave in any way; what is checked is that each writer's own
// numbers arrive as 0, 1, 2 and so on. A lost event would show as a jump in that writer's
// sequence, a repeated one as a step back.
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
            // Set from the number received and not just incremented, so that one gap is reported
            // once and not again for every later event of that writer.
            next[w] = event["data"]["i"].get<int>() + 1;
            ++total;
        }
        queue.batchDone(batch->sequence);
    }
    for (std::thread& t : writers) t.join();
}

TEST(EventQueue, TheUiThreadNeverWaitsEvenOverTheBound) {
    // The 20 events are 27 or 28 bytes each, 550 bytes of JSON against a bound of 100. With
    // waiting allowed, this single thread would hang at the fourth push, since 3 * 27 = 81 fits
    // and 108 does not.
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
    // Three events of 27 bytes make 81, which ends the loop above as 81 + 30 is over 100. The
    // fourth does not fit, so the writer is stuck, or about to be, far from its 50th push.
    EXPECT_FALSE(finished.load());
    queue.close();
    // This join returns only if close woke the waiting push and the remaining ones came back at
    // once without storing anything.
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
    // Going not ready gives up the batch in flight, since a page that went away will not report it
    // done. Event "1" is not sent again: the next batch starts with "2".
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
    // The name needs escaping for its quote and newline, and its byte 0xff is not UTF-8, so it
    // becomes U+FFFD (EF BF BD). Empty data has to become null, as nothing after "data": would not
    // be valid JSON.
    queue.push("we\"ird\n\xff", "", true);
    const auto batch = queue.takeBatch();
    ASSERT_TRUE(batch.has_value());
    // Compared as exact text, because this string is run as a script in the page. The leading void
    // discards the value of the call, and eventsJson is the array between the parentheses.
    EXPECT_EQ(
        batch->script,
        "void window.__talvane.dispatch([{\"name\":\"we\\\"ird\\n\xef\xbf\xbd\",\"data\":null}]);");
    const json events = json::parse(batch->eventsJson());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "we\"ird\n\xef\xbf\xbd");
    EXPECT_TRUE(events[0]["data"].is_null());
}

// ---- a run's output while the page is behind ----

ExecutionEvent outputRecord(std::int64_t run, std::string_view text,
                            const char* stream = "stdout") {
    return outputEvent(run, "条目", stream, text);
}

ExecutionEvent startedRecord(std::int64_t run) {
    return startedEvent(run, "条目", "2026-01-01T00:00:00");
}

ExecutionEvent finishedRecord(std::int64_t run) {
    ExecutionResult result;
    // The run's id reaches the event through the result, as finishedEvent takes no id of its own.
    // Merging is decided per id, so a result without it would belong to the wrong run.
    result.entryId = run;
    result.status = RunStatus::Success;
    return finishedEvent("条目", result);
}

// Every event waiting, handed over in batches as the page would get them.
json drain(EventQueue& queue) {
    // The queue is left ready afterwards, so a later push on it could be taken at once. Tests that
    // want output to pile up push everything before calling this.
    queue.setReady(true);
    json events = json::array();
    while (auto batch = queue.takeBatch()) {
        for (json& event : json::parse(batch->eventsJson())) events.push_back(std::move(event));
        queue.batchDone(batch->sequence);
    }
    return events;
}

// "<run>:<kind>[:<text>]" per event, in order.
std::vector<std::string> summary(const json& events) {
    std::vector<std::string> lines;
    for (const json& event : events) {
        // Events that are not a run's records are shown by name alone, so an open-log becomes
        // "execution:open-log". An event given as JSON that has an entryId is shown like a record,
        // for example "1:output:x".
        if (event["name"] != "execution:log" || !event["data"].contains("entryId")) {
            lines.push_back(event["name"].get<std::string>());
            continue;
        }
        const json& data = event["data"];
        std::string line = std::to_string(data["entryId"].get<std::int64_t>()) + ":" +
                           data["kind"].get<std::string>();
        if (data["kind"] == "output") line += ":" + data["text"].get<std::string>();
        lines.push_back(line);
    }
    return lines;
}

TEST(EventQueue, WritesRecordsWithTheServicesEncoderWhenTheyLeave) {
    const ExecutionEvent started = startedRecord(5);
    // A character split between two reads: each read is made valid on its
    // own, as the encoder would make it read by read.
    const ExecutionEvent first = outputRecord(5, "a\xE4");
    // Joined as raw bytes, E4 and B8 AD would form the one character 中. Made valid read by read
    // they give three U+FFFD instead, and the merged text must show those three.
    const ExecutionEvent second = outputRecord(5,
                                               "\xB8\xAD"
                                               "b",
                                               "stderr");
    EventQueue queue;
    queue.push(started, true);
    queue.pushOpenLog(42, true);
    queue.push(first, true);
    queue.push(second, true);
    queue.setReady(true);
    const auto batch = queue.takeBatch();
    ASSERT_TRUE(batch.has_value());
    // The expected event starts as a copy of the second read, since a merged event keeps the
    // fields of the last one; just the text and the ranges differ. In UTF-16 units "a" and the
    // first U+FFFD take 0 to 2, and the second read takes 2 to 5.
    ExecutionEvent merged = second;
    merged.text =
        "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
        "b";
    merged.stderrRanges = {2, 5};  // the second read's three characters
    EXPECT_EQ(batch->script, R"(void window.__talvane.dispatch([{"name":"execution:log","data":)" +
                                 encodeEventJson(started) +
                                 R"(},{"name":"execution:open-log","data":42},)"
                                 R"({"name":"execution:log","data":)" +
                                 encodeEventJson(merged) + "}]);");
}

TEST(EventQueue, FillsEachBatchUpToItsBoundWithRecords) {
    // Records are measured before they are written: a batch takes every
    // event that fits, as it did with their JSON.
    constexpr std::size_t kBatch = 700;
    // Everything is pushed before the page is ready, so the queue's own bound is set far above the
    // total and no push has to wait.
    EventQueue queue(EventQueue::Limits{1u << 20, kBatch});
    // These cover plain text, characters of several bytes, escapes, invalid bytes and no text at
    // all, the cases in which the length of the JSON differs from the length of the text.
    const std::string texts[] = {"plain\n", "中文😀", "\"\\\x01\t", "bad \xFF\xE4", ""};
    for (int run = 0; run < 30; ++run) {
        queue.push(startedRecord(run), true);
        queue.push(outputRecord(run, texts[run % 5]), true);
        // An open-log between a run's two reads keeps them apart, so every third run gives two
        // output events and the others one merged event. Both kinds have to be measured correctly.
        if (run % 3 == 0) queue.pushOpenLog(run, true);
        queue.push(outputRecord(run, texts[(run + 2) % 5] + std::string(run * 7, 'x')), true);
        if (run % 4 == 0) queue.push("other", json{{"run", run}}.dump(), true);
    }
    queue.setReady(true);
    std::vector<std::string> batches;
    while (auto batch = queue.takeBatch()) {
        batches.emplace_back(batch->eventsJson());
        queue.batchDone(batch->sequence);
    }
    ASSERT_GT(batches.size(), 5u);
    // The last batch is left out, as it holds whatever remains and may be far from full.
    for (std::size_t i = 0; i + 1 < batches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(batches[i].size(), kBatch);
        // The next batch's first event would not have fitted.
        const std::size_t next = nlohmann::ordered_json::parse(batches[i + 1])[0].dump().size();
        // The 1 is the comma that would join the two. A batch of 600 bytes followed by an event of
        // 100 passes, as 701 is over 700; followed by one of 99 it would fail, because that event
        // would have fitted exactly.
        EXPECT_GT(batches[i].size() + 1 + next, kBatch);
    }
}

TEST(EventQueue, MergesARunsWaitingOutputKeepingItsPlaceAmongItsOwnEvents) {
    // A run's event, an open-log, or an event given as JSON.
    using Push = std::function<void(EventQueue&)>;
    const auto log = [](ExecutionEvent event) -> Push {
        // The event is captured by value, because the closure is kept in the table below and runs
        // long after the argument is gone.
        return [event](EventQueue& queue) { queue.push(event, true); };
    };
    const auto openLog = [](std::int64_t entryId) -> Push {
        return [entryId](EventQueue& queue) { queue.pushOpenLog(entryId, true); };
    };
    const auto given = [](const char* name, std::string data) -> Push {
        return [name, data](EventQueue& queue) { queue.push(name, data, true); };
    };
    // Output joins its own run's waiting output if that is the last thing waiting for the run,
    // whatever other runs pushed in between. In the third case a2 and a3 join a1 and so move ahead
    // of run 2's events, while "b-late" cannot go back past run 2's finished.
    const struct Case {
        const char* label;
        std::vector<Push> pushes;
        std::vector<std::string> expected;
    } cases[] = {
        {"one run: stdout and stderr merge, a system line stays apart",
         {log(startedRecord(1)), log(outputRecord(1, "a\n")),
          log(outputRecord(1, "b\"\t", "stderr")), log(outputRecord(1, "中\n", "system")),
          log(outputRecord(1, "c")), log(finishedRecord(1))},
         {"1:started", "1:output:a\nb\"\t", "1:output:中\n", "1:output:c", "1:finished"}},
        {"a rerun: output never crosses finished or started",
         {log(outputRecord(1, "a")), log(finishedRecord(1)), log(outputRecord(1, "late")),
          log(startedRecord(1)), log(outputRecord(1, "b")), log(outputRecord(1, "c"))},
         {"1:output:a", "1:finished", "1:output:late", "1:started", "1:output:bc"}},
        {"two runs interleaved: each merges, other runs' events are overtaken",
         {log(startedRecord(1)), log(outputRecord(1, "a1")), log(startedRecord(2)),
          log(outputRecord(2, "b1")), log(outputRecord(1, "a2")), log(finishedRecord(2)),
          log(outputRecord(2, "b-late")), log(outputRecord(1, "a3"))},
         {"1:started", "1:output:a1a2a3", "2:started", "2:output:b1", "2:finished",
          "2:output:b-late"}},
        {"an open-log or an event given as JSON stops merging",
         {log(outputRecord(1, "a")), openLog(1), log(outputRecord(1, "b")),
          given("execution:log", R"({"entryId":1,"kind":"output","text":"x","more":[1]})"),
          log(outputRecord(1, "c"))},
         {"1:output:a", "execution:open-log", "1:output:b", "1:output:x", "1:output:c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EventQueue queue;  // not ready: the page is behind
        for (const Push& push : c.pushes) push(queue);
        // lastPush counts every push, merged or not, while queuedEvents counts what is left after
        // merging. The first case has 6 pushes and 5 events.
        EXPECT_EQ(queue.lastPush(), c.pushes.size());
        EXPECT_EQ(queue.queuedEvents(), c.expected.size());
        const json events = drain(queue);
        EXPECT_EQ(summary(events), c.expected);
        EXPECT_EQ(queue.queuedBytes(), 0u);
    }
}

TEST(EventQueue, AMergedEventCarriesTheLastEventsFieldsAndStaysValidJson) {
    EventQueue queue;
    ExecutionEvent first = outputRecord(7, "x", "stdout");
    first.outputEnd = 1;
    ExecutionEvent second = outputRecord(7, "yz", "stderr");
    second.entryName = "改名";
    second.outputEnd = 3;
    queue.push(first, true);
    queue.push(second, true);
    const json events = drain(queue);
    ASSERT_EQ(events.size(), 1u);
    const json& data = events[0]["data"];
    EXPECT_EQ(data["text"], "xyz");
    EXPECT_EQ(data["stream"], "stderr");
    EXPECT_EQ(data["entryName"], "改名");
    // outputEnd is taken from the last event and not added up: 3, not 1 + 3.
    EXPECT_EQ(data["outputEnd"], 3);  // where the merged text ends
    // Ranges are start and end pairs with the end excluded. "x" is unit 0 and "yz" units 1 and 2,
    // hence 1 and 3.
    EXPECT_EQ(data["stderrRanges"], json::array({1, 3}));
    // Pins the number of fields of an encoded record, so a field added to the encoder has to be
    // counted here as well.
    EXPECT_EQ(data.size(), 12u);
}

// The service's own lines (a stop notice) stay events of their own, between
// the output before and after them, which is not merged across them.
TEST(EventQueue, SystemLinesAreNotMergedWithOutput) {
    EventQueue queue;
    queue.push(outputRecord(7, "a", "stdout"), true);
    queue.push(stopNoticeEvent(7), true);
    queue.push(outputRecord(7, "b", "stdout"), true);
    queue.push(outputRecord(7, "c", "stderr"), true);
    const json events = drain(queue);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["data"]["text"], "a");
    EXPECT_EQ(events[1]["data"]["text"], std::string(kStopNoticeText));
    EXPECT_EQ(events[1]["data"]["stream"], "system");
    EXPECT_EQ(events[2]["data"]["text"], "bc");
    // A system line has no range although it is not standard output: the ranges mark standard
    // error alone, and the stream field tells the rest.
    EXPECT_EQ(events[1]["data"]["stderrRanges"], json::array());
    EXPECT_EQ(events[2]["data"]["stderrRanges"], json::array({1, 2}));
}

// A page that is behind still tells standard error from standard output:
// a merged text that holds both says where the standard error parts lie, in
// the UTF-16 code units the page counts, also after its head was dropped.
TEST(EventQueue, AMergedEventSaysWhichOfItsTextCameOnStandardError) {
    using Read = std::pair<std::string, const char*>;
    // Ranges are given just when the text handed over holds both streams; with one stream the
    // stream field says enough and the list is empty. In the fifth case 35 units are cut to 12:
    // the 20 "o" and 3 of the "e" go, and the range moves to 0 to 7. In the last one the cut
    // leaves a single stream, so its range disappears.
    const struct Case {
        const char* label;
        std::vector<Read> reads;
        std::size_t units;  // the batch's bound on a run's text
        std::string text;
        const char* stream;
        std::vector<std::int64_t> ranges;
    } cases[] = {
        {"standard output only", {{"a\n", "stdout"}, {"b", "stdout"}}, 100, "a\nb", "stdout", {}},
        {"standard error only", {{"a", "stderr"}, {"中", "stderr"}}, 100, "a中", "stderr", {}},
        {"both, with characters of two units",
         {{"ab", "stdout"}, {"中文😀", "stderr"}, {"x", "stdout"}, {"y", "stderr"}},
         100,
         "ab中文😀xy",
         "stderr",
         {2, 6, 7, 8}},
        {"reads of one stream in a row make one range",
         {{"e1", "stderr"}, {"e2", "stderr"}, {"o", "stdout"}},
         100,
         "e1e2o",
         "stdout",
         {0, 4}},
        {"the head dropped into a standard error read",
         {{std::string(20, 'o'), "stdout"}, {std::string(10, 'e'), "stderr"}, {"ooooo", "stdout"}},
         12,
         "eeeeeeeooooo",
         "stdout",
         {0, 7}},
        {"the head dropped with every read of the other stream",
         {{"oo", "stdout"}, {std::string(10, 'e'), "stderr"}},
         6,
         "eeeeee",
         "stderr",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The first three limits are far above these texts, so the cut comes from the fourth, the
        // units of one run's text that a batch hands over.
        EventQueue queue(EventQueue::Limits{1u << 20, 2u << 20, 1u << 20, c.units});
        for (const auto& [text, stream] : c.reads) queue.push(outputRecord(4, text, stream), true);
        const json events = drain(queue);
        ASSERT_EQ(events.size(), 1u);
        const json& data = events[0]["data"];
        EXPECT_EQ(data["text"], c.text);
        EXPECT_EQ(data["stream"], c.stream);
        EXPECT_EQ(data["stderrRanges"], json(c.ranges));
    }
}

TEST(EventQueue, DropsTheHeadOfARunsWaitingTextAtACharacterBoundary) {
    constexpr std::size_t kBound = 40;
    // Texts whose characters take 1 to 4 bytes, or an escape in the JSON.
    const std::string units[] = {"abcdefg\n", "é", "中文", "😀x", "\x01\"\\", "a\xe4\xb8\xad\n"};
    const std::size_t chunkLengths[] = {1, 3, 7, 40, 41, 200};
    for (const std::string& unit : units) {
        for (const std::size_t chunkLength : chunkLengths) {
            SCOPED_TRACE(json(unit).dump() + " in chunks of " + std::to_string(chunkLength));
            // The third limit bounds the bytes of a run's text while it waits, so this test cuts
            // on push, before any batch is taken.
            EventQueue queue(EventQueue::Limits{1u << 20, 2u << 20, kBound});
            std::string all;
            std::string chunk;
            while (all.size() + chunk.size() < 500) {
                chunk += unit;
                if (chunk.size() >= chunkLength) {
                    queue.push(outputRecord(3, chunk), true);
                    // Just what was pushed is recorded. Text still in chunk when the loop ends
                    // never reached the queue and must not be expected at its end.
                    all += chunk;
                    chunk.clear();
                }
            }
            const json events = drain(queue);
            ASSERT_EQ(events.size(), 1u);
            const std::string kept = events[0]["data"]["text"];
            // The end of the whole text, at least the bound, cut before a
            // character (what is kept decodes as whole characters).
            ASSERT_TRUE(all.ends_with(kept));
            // A cut that falls inside a character moves back to its first byte, which adds at most
            // 3 bytes. For the three-byte characters of "中文" the last 40 bytes start inside one,
            // so 42 bytes are kept, 14 whole characters.
            EXPECT_GE(kept.size(), kBound);
            EXPECT_LT(kept.size(), kBound + 4);
            const auto first = static_cast<unsigned char>(kept[0]);
            EXPECT_NE(first & 0xC0, 0x80) << "starts inside a character";
        }
    }
}

// UTF-16 code units of UTF-8 text, as the page counts its strings.
std::size_t utf16Units(const std::string& text) {
    // Continuation bytes (10xxxxxx) add nothing; a lead byte from 0xF0 starts a four-byte
    // character, which UTF-16 stores as two units. "😀x" is 5 bytes and 3 units. The text has to be
    // valid UTF-8.
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

TEST(EventQueue, ABatchHandsOverARunsLastTextUnitsAtACharacterBoundary) {
    constexpr std::size_t kUnits = 30;
    const std::string units[] = {"abcdefg\n", "é",        "中文",           "😀x",
                                 "😀",         "\x01\"\\", "a\xe4\xb8\xad\n"};
    for (const std::string& unit : units) {
        for (const std::size_t reads : {1, 3, 50}) {
            SCOPED_TRACE(json(unit).dump() + " in " + std::to_string(reads) + " reads");
            EventQueue queue(EventQueue::Limits{1u << 20, 2u << 20, 1u << 20, kUnits});
            // Each read has at least 100 / reads + 1 units: 101 in one read, 34 in each of three,
            // or 3 in each of fifty. The total is thus over the bound of 30 in every case, and
            // with fifty reads the kept part spans several of them.
            std::string all;
            for (std::size_t i = 0; i < reads; ++i) {
                std::string read;
                while (utf16Units(read) < 100 / reads + 1) read += unit;
                queue.push(outputRecord(3, read), true);
                all += read;
            }
            const json events = drain(queue);
            ASSERT_EQ(events.size(), 1u);
            const std::string kept = events[0]["data"]["text"];
            ASSERT_TRUE(all.ends_with(kept));
            EXPECT_GE(utf16Units(kept), kUnits);
            // One unit over is allowed, as a cut through the middle of a two-unit character has to
            // keep both halves.
            EXPECT_LE(utf16Units(kept), kUnits + 1);
            const auto first = static_cast<unsigned char>(kept[0]);
            EXPECT_NE(first & 0xC0, 0x80) << "starts inside a character";
        }
    }
    // Text within the bound goes whole.
    EventQueue queue(EventQueue::Limits{1u << 20, 2u << 20, 1u << 20, kUnits});
    queue.push(outputRecord(3, "中文😀"), true);
    // "中文😀" is 1 + 1 + 2 = 4 units, so the text is exactly 30 units long: reaching the bound must
    // not cut anything.
    queue.push(outputRecord(3, std::string(kUnits - 4, 'x')), true);
    EXPECT_EQ(drain(queue)[0]["data"]["text"], "中文😀" + std::string(kUnits - 4, 'x'));
}

TEST(EventQueue, ARunsWaitingOutputHoldsBoundedMemoryAndNeverWaits) {
    // Other events may hold 1 KiB: output must still never wait.
    EventQueue queue(EventQueue::Limits{1024, 2u << 20, 1u << 20});
    const std::string read(64 << 10, 'o');
    std::size_t most = 0;
    for (int i = 0; i < 40; ++i) {  // 2.5 MiB from each of two runs, the page never ready
        // Waiting is allowed here, and there is no reader. If output counted against the 1024
        // bytes for other events, this very push would hang the test.
        queue.push(outputRecord(1, read), true);
        queue.push(outputRecord(2, read), true);
        most = std::max(most, queue.queuedBytes());
    }
    EXPECT_EQ(queue.queuedEvents(), 2u);
    // Room for 1 MiB and two reads of 64 KiB per run, 2359296 bytes for both, although 5 MiB were
    // pushed.
    EXPECT_LE(most, 2 * ((1u << 20) + 2 * read.size()));
    // One huge read is cut down and gives its memory back.
    queue.push(outputRecord(3, std::string(16 << 20, 'h')), true);
    EXPECT_LE(queue.queuedBytes(), most + (1u << 20) + 4096);
    // What a batch hands over is cut further to what the page shows.
    for (const json& event : drain(queue)) {
        // The text is ASCII, so its bytes equal its UTF-16 units. Each of the three runs still has
        // more waiting than the default limit, so each is cut to exactly that limit.
        EXPECT_EQ(event["data"]["text"].get<std::string>().size(),
                  EventQueue::Limits{}.runTextUnits);
    }
}

TEST(EventQueue, CountsMergedPushesAsHandedOverWithTheirEvent) {
    // Small batches: one event each.
    EventQueue queue(EventQueue::Limits{1u << 20, 10, 1u << 20});
    queue.push(outputRecord(1, "a"), true);  // 1
    queue.push(startedRecord(2), true);      // 2
    queue.push(outputRecord(1, "b"), true);  // 3, merged into 1
    // Pushes are numbered from 1, and a merged push gets a number of its own. handedOverThrough is
    // the highest number up to which nothing is waiting or in flight any more, so one early push
    // still in the queue holds it back.
    EXPECT_EQ(queue.lastPush(), 3u);
    EXPECT_EQ(queue.handedOverThrough(), 0u);
    queue.setReady(true);
    auto first = queue.takeBatch();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(summary(json::parse(first->eventsJson())), std::vector<std::string>{"1:output:ab"});
    queue.push(outputRecord(1, "c"), true);  // 4: the first is in flight
    EXPECT_EQ(queue.handedOverThrough(), 0u);
    queue.batchDone(first->sequence);
    EXPECT_EQ(queue.handedOverThrough(), 1u);  // 3 went too, but 2 still waits
    auto second = queue.takeBatch();
    ASSERT_TRUE(second.has_value());
    queue.setReady(false);  // lost with a reload: not waited for
    // The lost batch carried push 2. With 1 and 3 already gone the mark jumps to 3, and push 4 is
    // the one still waiting until close drops it.
    EXPECT_EQ(queue.handedOverThrough(), 3u);
    queue.close();
    EXPECT_EQ(queue.handedOverThrough(), 4u);
}

TEST(EventQueue, WritersOfManyRunsAndAReaderAgreeOnEveryRunsText) {
    // Runs on their own threads while the page takes batches: each run's
    // text arrives whole and in order (no head is dropped under the bound).
    EventQueue queue(EventQueue::Limits{4096, 1024, 1u << 20});
    // The bound of 4096 can make the started and finished events wait, but not the output. Each
    // run's text is 1090 bytes, far below the 1 MiB at which its head would be dropped.
    queue.setReady(true);
    constexpr int kRuns = 3;
    constexpr int kReads = 300;
    std::vector<std::thread> writers;
    for (int run = 0; run < kRuns; ++run) {
        writers.emplace_back([&queue, run] {
            queue.push(startedRecord(run), true);
            for (int i = 0; i < kReads; ++i) {
                queue.push(outputRecord(run, std::to_string(i) + ","), true);
            }
            queue.push(finishedRecord(run), true);
        });
    }
    std::vector<std::string> texts(kRuns);
    int finished = 0;
    // Counting finished events is enough to know that the text is complete, because a run's output
    // is never overtaken by that run's own finished event.
    while (finished < kRuns) {
        auto batch = queue.takeBatch();
        if (!batch) {
            std::this_thread::yield();
            continue;
        }
        for (const json& event : json::parse(batch->eventsJson())) {
            const json& data = event["data"];
            const auto run = data["entryId"].get<std::size_t>();
            if (data["kind"] == "output") {
                // How many reads are merged into one event depends on timing, so the pieces are
                // joined and just the whole text is compared.
                texts[run] += data["text"].get<std::string>();
            } else if (data["kind"] == "finished") {
                ++finished;
            }
        }
        queue.batchDone(batch->sequence);
    }
    for (std::thread& writer : writers) writer.join();
    std::string expected;
    for (int i = 0; i < kReads; ++i) expected += std::to_string(i) + ",";
    for (const std::string& text : texts) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace talvane
