#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/text.h"
#include "exec_test_util.h"
#include "execution/event_json.h"
#include "execution/execution_events.h"
#include "execution/output_drainer.h"
#include "execution/stream_writer.h"
#include "execution/tail_buffer.h"
#include "service/json_codec.h"
#include "support/reference_event_json.h"

namespace talvane {
namespace {

using talvane::testing::waitUntil;

// Repeats 23 consecutive characters from the seed, so a tail cut at the wrong offset differs from
// the expected one. The seeds used here run from 'a' to 'g', and 'g' + 22 is '}', so the text
// stays ASCII and no cut can fall inside a character.
std::string pattern(std::size_t length, char seed = 'a') {
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(seed + i % 23);
    return text;
}

TEST(TailBuffer, KeepsTheLastBytesAndMarksTruncation) {
    constexpr std::size_t cap = TailBuffer::kCapacity;
    struct Case {
        std::vector<std::size_t> chunks;
        bool truncated;
    };
    // The limit is inclusive: exactly cap bytes, in one chunk or two, carry no mark, and an empty
    // write after them changes nothing. One byte more sets it, even in {1, cap}, where the second
    // chunk alone fills the buffer and only the first byte is lost.
    const std::vector<Case> cases = {
        {{}, false},
        {{cap}, false},
        {{100, cap - 100}, false},
        {{cap, 0}, false},
        {{cap + 1}, true},
        {{cap, 1}, true},
        {{1, cap}, true},
        {{40000}, true},
        {std::vector<std::size_t>(200, 100), true},  // 20000 bytes in small chunks
    };
    for (const Case& c : cases) {
        TailBuffer buffer;
        std::string all;
        for (const std::size_t length : c.chunks) {
            // The seed follows the bytes already written, so equal chunks differ: with chunks of
            // 100, the second starts at 'c' (100 % 7 = 2) and the third at 'e' (200 % 7 = 4).
            // Chunks kept in the wrong order would show.
            const std::string chunk = pattern(length, static_cast<char>('a' + all.size() % 7));
            // The full length is returned even when the buffer keeps only part of the chunk or
            // drops older bytes.
            EXPECT_EQ(buffer.write(chunk), length);
            all += chunk;
        }
        // The expected tail is cut from the complete text. The ellipsis line comes on top of the
        // cap, so a truncated result is longer than kCapacity.
        const std::string kept = all.size() > cap ? all.substr(all.size() - cap) : all;
        EXPECT_EQ(buffer.str(), c.truncated ? "\u2026\n" + kept : kept) << c.chunks.size();
    }
}

// The 4000 bytes fit in the buffer, so no mark is added and the size must match exactly. An
// unsynchronized write would show as a missing byte. The order of the two letters is left open,
// and both threads are joined before the text is read.
TEST(TailBuffer, TwoWritersAtOnceLoseNothingOfTheTail) {
    TailBuffer buffer;
    std::thread a([&] {
        for (int i = 0; i < 2000; ++i) buffer.write("a");
    });
    std::thread b([&] {
        for (int i = 0; i < 2000; ++i) buffer.write("b");
    });
    a.join();
    b.join();
    const std::string text = buffer.str();
    EXPECT_EQ(text.size(), 4000u);
    EXPECT_EQ(std::count(text.begin(), text.end(), 'a'), 2000);
}

TEST(StreamWriter, EmitsOneOutputEventPerChunkAndFeedsTheBuffer) {
    TailBuffer buffer;
    std::vector<ExecutionEvent> events;
    ExecutionStreamWriter out(7, "名字", "stdout", buffer,
                              [&](const ExecutionEvent& e) { events.push_back(e); });
    // Both writers share one buffer, but this one has an empty callback. Its "oops" must reach the
    // tail without a call through the empty function and without adding to the events.
    ExecutionStreamWriter err(7, "名字", "stderr", buffer, {});
    EXPECT_EQ(out.write("hello\n"), 6u);
    // An empty chunk makes no event, which is why the count below is 1 after two writes to this
    // writer.
    EXPECT_EQ(out.write(""), 0u);
    EXPECT_EQ(err.write("oops"), 4u);
    ASSERT_EQ(events.size(), 1u);
    const ExecutionEvent& e = events[0];
    EXPECT_EQ(e.entryId, 7);
    EXPECT_EQ(e.entryName, "名字");
    EXPECT_EQ(e.kind, "output");
    EXPECT_EQ(e.stream, "stdout");
    EXPECT_EQ(e.text, "hello\n");
    EXPECT_EQ(e.status, RunStatus::Running);
    EXPECT_FALSE(e.timestamp.empty());
    EXPECT_EQ(buffer.str(), "hello\noops");
}

// A read may end inside a character: the writer holds its start back and
// sends it with the next chunk, so no event and no tail ever splits one.
TEST(StreamWriter, NeverSplitsACharacterBetweenEvents) {
    // The text is 20 bytes long, and the two loops cut it at every pair of positions, equal ones
    // included, so empty chunks occur too. With cuts at 2 and 3, the first chunk ends in \xE4, the
    // second is only \xB8, and the third brings the \xAD that completes 中.
    const std::string text = "a中é😀文b\u00ff😀";  // 1-, 2-, 3- and 4-byte characters
    for (std::size_t first = 0; first <= text.size(); ++first) {
        for (std::size_t second = first; second <= text.size(); ++second) {
            TailBuffer buffer;
            std::string joined;
            ExecutionStreamWriter out(1, "n", "stdout", buffer, [&](const ExecutionEvent& e) {
                // toValidUtf8 changes only invalid text, so equality here means that the event
                // holds whole characters.
                EXPECT_EQ(toValidUtf8(e.text), e.text) << first << "/" << second;
                joined += e.text;
            });
            for (const auto& [from, to] :
                 {std::pair{std::size_t{0}, first}, std::pair{first, second},
                  std::pair{second, text.size()}}) {
                // Held bytes count as written. A smaller return value would look like a short
                // write to the caller.
                EXPECT_EQ(out.write(std::string_view(text).substr(from, to - from)), to - from);
            }
            out.flush();
            EXPECT_EQ(joined, text) << first << "/" << second;
            EXPECT_EQ(buffer.str(), text);
        }
    }
}

TEST(StreamWriter, OnlyBytesStillIncompleteAtTheEndBecomeReplacementCharacters) {
    TailBuffer buffer;
    std::vector<ExecutionEvent> events;
    ExecutionStreamWriter out(1, "n", "stdout", buffer,
                              [&](const ExecutionEvent& e) { events.push_back(e); });
    // \xE4 opens a three-byte character, so only "ok " goes out now. The next byte is valid but
    // does not complete it, so that write makes no event.
    out.write("ok \xE4");
    out.write("\xB8");  // still incomplete: held
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "ok ");
    // With no more input to wait for, flush sends the two held bytes as they are. The replacement
    // is left to toValidUtf8, which gives one U+FFFD for each of them.
    out.flush();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].text, "\xE4\xB8");
    EXPECT_EQ(toValidUtf8(events[0].text + events[1].text), "ok \uFFFD\uFFFD");
    // Invalid bytes that cannot start a character are not held.
    out.write("\xFF");
    // \xFF went out at once as the third event, so the flush below has nothing to send and the
    // count stays at 3.
    ASSERT_EQ(events.size(), 3u);
    out.flush();
    EXPECT_EQ(events.size(), 3u);
}

TEST(TailBuffer, CutsAtACharacterBoundary) {
    for (const std::string unit : {"中", "é", "😀", "a中"}) {
        SCOPED_TRACE(unit);
        TailBuffer buffer;
        // Writes about three times the capacity, so the front is certainly cut, and units of 2, 3
        // and 4 bytes make the raw cut fall at different places within a character.
        for (std::size_t i = 0; i < 3 * TailBuffer::kCapacity / unit.size(); ++i) {
            buffer.write(unit);
        }
        const std::string kept = buffer.str();
        ASSERT_TRUE(kept.starts_with("\u2026\n"));
        const std::string body = kept.substr(std::string("\u2026\n").size());
        EXPECT_EQ(toValidUtf8(body), body);
        EXPECT_LE(body.size(), TailBuffer::kCapacity);
        // A character has at most four bytes, so moving the cut to the next boundary drops at most
        // three. Losing more would mean that whole characters were thrown away.
        EXPECT_GT(body.size(), TailBuffer::kCapacity - 4);
    }
}

// A tail cut in the middle of a line starts with the next whole line; one cut
// right after a line feed keeps the line there; a tail that is one long line
// is kept from the cut. Never more than kCapacity bytes behind the marker.
TEST(TailBuffer, ACutTailStartsWithAWholeLine) {
    constexpr std::size_t cap = TailBuffer::kCapacity;
    std::string numbered;
    for (int i = 0; numbered.size() < 3 * cap; ++i) {
        numbered += "12, 7, line " + std::to_string(i) + ", 中文\n";
    }
    // The cut falls inside a line (25 bytes each, where it falls).
    ASSERT_NE(numbered[numbered.size() - cap - 1], '\n');
    // Its last kCapacity bytes from the first line that starts in them.
    const std::size_t cut = numbered.size() - cap;
    const std::string wholeLines =
        numbered.substr(numbered[cut - 1] == '\n' ? cut : numbered.find('\n', cut) + 1);
    const std::string atBoundary = std::string(cap - 1, 'b') + "\n";
    struct Case {
        const char* label;
        std::vector<std::string> chunks;
        std::string body;  // what follows the marker
    };
    const std::vector<Case> cases = {
        {"small reads of numbered lines",
         [&] {
             std::vector<std::string> reads;
             for (std::size_t at = 0; at < numbered.size(); at += 700) {
                 reads.push_back(numbered.substr(at, 700));
             }
             return reads;
         }(),
         wholeLines},
        {"one read of numbered lines", {numbered}, wholeLines},
        {"cut right after a line feed", {"a\n", atBoundary}, atBoundary},
        {"cut right after a line feed, in one read", {"a\n" + atBoundary}, atBoundary},
        {"one long line", {std::string(cap + 10, 'x')}, std::string(cap, 'x')},
        {"one long line that ends",
         {std::string(cap + 10, 'x') + "\n"},
         std::string(cap - 1, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TailBuffer buffer;
        for (const std::string& chunk : c.chunks) buffer.write(chunk);
        const std::string text = buffer.str();
        ASSERT_TRUE(text.starts_with("\u2026\n"));
        const std::string body = text.substr(std::string("\u2026\n").size());
        EXPECT_EQ(body.substr(0, 40), c.body.substr(0, 40));
        EXPECT_TRUE(body == c.body) << body.size() << " bytes, not " << c.body.size();
        EXPECT_LE(body.size(), cap);
    }
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedChar c = decodeUtf8(text, pos);
        units += c.cp >= 0x10000 ? 2 : 1;
        pos += c.length;
    }
    return units;
}

// A live run's latest output, as a page that comes meanwhile takes it up: at
// least `units` UTF-16 code units of it (no more than one character beyond),
// the end of the whole output as it reached the page (bytes that are not
// UTF-8 as U+FFFD), and the position of that end. However much a run
// writes, it keeps no more than that.
TEST(LiveOutput, KeepsAtLeastItsUnitsOfTheLatestOutputAndCountsThePosition) {
    const std::vector<std::string> mixed = {"ab\n", "中文😀é", "\xff\xE4", "😀😀\n", "x"};
    std::vector<std::string> many;
    for (int i = 0; i < 20000; ++i) many.push_back(mixed[i % mixed.size()]);
    many.push_back(std::string(300000, 'y'));  // one read larger than the bound
    many.push_back("end 😀\n");
    for (const std::size_t units :
         {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{9000}}) {
        for (const auto& chunks : {mixed, many}) {
            SCOPED_TRACE(std::to_string(units) + " units, " + std::to_string(chunks.size()) +
                         " chunks");
            LiveOutput live(units);
            std::string whole;
            std::uint64_t position = 0;
            for (const std::string& chunk : chunks) {
                const std::string valid = toValidUtf8(chunk);
                whole += valid;
                position += utf16Length(valid);
                EXPECT_EQ(live.append(chunk), position);
            }
            const LiveOutput::Snapshot kept = live.snapshot();
            EXPECT_EQ(kept.end, position);
            ASSERT_TRUE(whole.ends_with(kept.text));
            const std::size_t keptUnits = utf16Length(kept.text);
            if (units == 0) {
                EXPECT_EQ(kept.text, "");
            } else if (position <= units) {
                EXPECT_EQ(kept.text, whole);
            } else {
                // The least number of whole characters that has the units.
                EXPECT_GE(keptUnits, units);
                EXPECT_LT(
                    keptUnits - utf16Length(kept.text.substr(0, decodeUtf8(kept.text, 0).length)),
                    units);
            }
            EXPECT_LE(kept.text.size(), 4 * (units + 1));
        }
    }
}

// Pipes of finished runs whose writers live on: read and discarded by one
// thread, at most kMaxPipes of them, each dropped when its writers are gone.
TEST(OutputDrainer, DrainsUpToItsBoundAndDropsPipesAtTheirEnd) {
    OutputDrainer drainer;
    std::vector<UniqueFd> writeEnds;
    // The loop runs one past the bound on purpose: the last adopt must return false. The write
    // ends stay open in writeEnds, because a pipe reaches its end only when its last writer
    // closes.
    for (std::size_t i = 0; i <= OutputDrainer::kMaxPipes; ++i) {
        int fds[2];
        // O_CLOEXEC keeps a program started meanwhile from inheriting a write end, which would
        // hold the pipe open after the test closes its own.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        writeEnds.emplace_back(fds[1]);
        EXPECT_EQ(drainer.adopt(UniqueFd(fds[0])), i < OutputDrainer::kMaxPipes) << i;
    }
    EXPECT_EQ(drainer.size(), OutputDrainer::kMaxPipes);

    // A writer that writes far more than a pipe holds is never blocked.
    const std::string block(1 << 20, 'x');
    std::size_t written = 0;
    // One MiB is more than a pipe holds by default, so this blocking write finishes only if the
    // drainer keeps reading; otherwise the test hangs here. The loop also allows for partial
    // writes.
    while (written < block.size()) {
        const ssize_t n =
            ::write(writeEnds[0].get(), block.data() + written, block.size() - written);
        ASSERT_GT(n, 0);
        written += static_cast<std::size_t>(n);
    }
    writeEnds.pop_back();  // the refused pipe: its reader is gone already
    writeEnds.clear();
    // The drainer notices the closed pipes on its own thread, so the size reaches zero some time
    // after the close and has to be polled.
    EXPECT_TRUE(waitUntil([&] { return drainer.size() == 0; }));
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Dropped pipes must free their places, so a new one is accepted again. The writer is declared
    // after the drainer and is therefore destroyed before it.
    const UniqueFd writer(fds[1]);
    EXPECT_TRUE(drainer.adopt(UniqueFd(fds[0])));
}

TEST(ExecutionEvents, FormsCarryTheirFields) {
    const ExecutionEvent started = startedEvent(3, "n", "2024-01-02T03:04:05.5Z");
    EXPECT_EQ(started.kind, "started");
    EXPECT_EQ(started.stream, "system");
    EXPECT_EQ(started.status, RunStatus::Running);
    EXPECT_EQ(started.text, "");
    EXPECT_EQ(started.timestamp, "2024-01-02T03:04:05.5Z");

    const ExecutionEvent terminal = terminalNoticeEvent(3, "n");
    EXPECT_EQ(terminal.kind, "output");
    EXPECT_EQ(terminal.stream, "system");
    EXPECT_EQ(terminal.entryName, "n");
    EXPECT_EQ(terminal.text, "已在系统终端中启动，后续输出请在终端窗口中查看。\n");

    // The stop notice takes no name, so entryName is empty. Its status is still Running, since
    // asking a process to stop does not end the run; the final status comes with the finished
    // event.
    const ExecutionEvent stop = stopNoticeEvent(3);
    EXPECT_EQ(stop.kind, "output");
    EXPECT_EQ(stop.entryName, "");
    EXPECT_EQ(stop.text, "正在终止进程\xE2\x80\xA6\n");
    EXPECT_EQ(stop.status, RunStatus::Running);

    ExecutionResult result;
    result.entryId = 3;
    result.status = RunStatus::Failed;
    result.error = "exit status 3";
    result.exitCode = 3;
    result.endedAt = "2024-01-02T03:04:06Z";
    result.durationMs = 1234;
    // The name is passed separately because the result has none. The event's timestamp is the
    // result's endedAt, not the time at which the event is built.
    const ExecutionEvent finished = finishedEvent("n", result);
    EXPECT_EQ(finished.kind, "finished");
    EXPECT_EQ(finished.stream, "system");
    EXPECT_EQ(finished.status, RunStatus::Failed);
    EXPECT_EQ(finished.error, "exit status 3");
    EXPECT_EQ(finished.exitCode, 3);
    EXPECT_EQ(finished.timestamp, "2024-01-02T03:04:06Z");
    EXPECT_EQ(finished.durationMs, 1234);
    EXPECT_EQ(finished.text, "");
}

TEST(EventJson, AllKeysInOrderAndInvalidUtf8Replaced) {
    ExecutionEvent event = outputEvent(9, "a\xff", "stdout", "ok \xE4\xB8");
    event.timestamp = "t";
    const std::string dumped = encodeEventJson(event);
    EXPECT_EQ(dumped,
              "{\"entryId\":9,\"entryName\":\"a\xEF\xBF\xBD\",\"kind\":\"output\","
              "\"stream\":\"stdout\",\"text\":\"ok \xEF\xBF\xBD\xEF\xBF\xBD\",\"status\":"
              "\"running\",\"error\":\"\",\"exitCode\":0,\"timestamp\":\"t\",\"durationMs\":0,"
              "\"outputEnd\":0,\"stderrRanges\":[]}");

    // A character split between two chunks arrives broken in both, as valid
    // JSON text.
    const std::string whole = "\xE4\xB8\xAD";  // 中
    const auto first = nlohmann::ordered_json::parse(
        encodeEventJson(outputEvent(1, "", "stdout", whole.substr(0, 2))));
    const auto second = nlohmann::ordered_json::parse(
        encodeEventJson(outputEvent(1, "", "stdout", whole.substr(2))));
    EXPECT_EQ(first["text"], "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(second["text"], "\xEF\xBF\xBD");
    EXPECT_NO_THROW((void)first.dump());

    ExecutionResult result;
    result.entryId = 4;
    result.status = RunStatus::Success;
    result.output = "\xC0\xAF";
    const std::string resultJson = nlohmann::ordered_json(result).dump();
    EXPECT_EQ(resultJson,
              "{\"entryId\":4,\"status\":\"success\",\"message\":\"\",\"output\":"
              "\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"error\":\"\",\"exitCode\":-1,\"startedAt\":\"\","
              "\"endedAt\":\"\",\"durationMs\":0}");
}

// The statuses are words only on the wire: the same four texts in the event,
// the result and the run history.
TEST(EventJson, EveryRunStatusHasItsWireText) {
    const std::pair<RunStatus, std::string> cases[] = {
        {RunStatus::Running, "running"},
        {RunStatus::Success, "success"},
        {RunStatus::Failed, "failed"},
        {RunStatus::Stopped, "stopped"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(runStatusText(status), text);
        EXPECT_EQ(runStatusFromText(text), status);
        ExecutionResult result;
        result.status = status;
        EXPECT_EQ(nlohmann::ordered_json(result)["status"], text);
        ExecutionEvent event = finishedEvent("x", result);
        EXPECT_EQ(event.status, status);
        // The commas on both sides pin the match to a complete field. Quotes inside a string value
        // are escaped, so such a value could not match by accident.
        EXPECT_NE(encodeEventJson(event).find(",\"status\":\"" + text + "\","), std::string::npos)
            << text;
    }
}

TEST(EventJson, DirectEncoderWritesWhatTheJsonTreeDumps) {
    std::string everyByte;
    for (int c = 0; c < 256; ++c) everyByte.push_back(static_cast<char>(c));
    const std::string texts[] = {
        "",
        "plain line\n",
        "quote \" backslash \\ tab \t cr \r bell \a nul " + std::string(1, '\0') + " del \x7f",
        "中文 🚀 \u2028 \u00a0 end",
        "broken \xE4\xB8 then \xC0\xAF and \xED\xA0\x80 and \xF4\x90\x80\x80",
        everyByte,
    };
    for (const std::string& text : texts) {
        ExecutionEvent event = outputEvent(-9223372036854775807LL, text, "stderr", text);
        event.error = text;
        event.exitCode = -2147483647;
        event.durationMs = 9223372036854775807LL;
        event.outputEnd = 9007199254740991LL;
        EXPECT_EQ(encodeEventJson(event), testing::referenceEventJson(event)) << text;
        // Its size is known without writing it, and it appends to what is there.
        EXPECT_EQ(eventJsonSize(event), encodeEventJson(event).size()) << text;
        std::string appended = "[";
        appendEventJson(appended, event);
        EXPECT_EQ(appended, "[" + encodeEventJson(event)) << text;
        EXPECT_EQ(measureJsonString(text).validUtf8, toValidUtf8(text) == text) << text;
    }
    // Random bytes, weighted towards the ones that need care.
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const char pool[] = {'a',    '"',    '\\',   '\n',   '\x01', '\x7f',
                         '\x80', '\xbf', '\xc3', '\xe4', '\xf0', '\xff'};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::size_t size = next() % 40;
        for (std::size_t i = 0; i < size; ++i) {
            text.push_back((next() >> 8) % 2 ? pool[(next() >> 8) % sizeof pool]
                                             : static_cast<char>(next() >> 24));
        }
        const ExecutionEvent event = outputEvent(1, "n", "stdout", text);
        ASSERT_EQ(encodeEventJson(event), testing::referenceEventJson(event)) << round;
        ASSERT_EQ(eventJsonSize(event), encodeEventJson(event).size()) << round;
        ASSERT_EQ(measureJsonString(text).validUtf8, toValidUtf8(text) == text) << round;
    }
    // Long plain runs are skipped a word at a time: every byte value at every
    // place of a word, amid plain text.
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at = 0; at < 17; ++at) {
            std::string text(24, 'x');
            text[at] = static_cast<char>(c);
            const ExecutionEvent event = outputEvent(1, "n", "stdout", text);
            ASSERT_EQ(encodeEventJson(event), testing::referenceEventJson(event)) << c << " " << at;
            ASSERT_EQ(eventJsonSize(event), encodeEventJson(event).size()) << c << " " << at;
        }
    }
}

}  // namespace
}  // namespace talvane
