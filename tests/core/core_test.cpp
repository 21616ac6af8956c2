/*
 * Checks the core helpers: instance ids, text trimming and UTF-8 repair, timestamps, durations,
 * log lines, errors, line reading, descriptors and call threads. Many checks compare a result with
 * literal text, so a changed message or format shows up here. The pipe and thread tests look at
 * effects instead: fcntl tells whether a descriptor is open, and atomics with a shared future hold
 * threads at known points. No test depends on another having run; the duration test takes its
 * cases from a JSON file in the source tree.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <future>
#include <system_error>

#include "core/app_id.h"
#include "core/call_threads.h"
#include "core/clock.h"
#include "core/duration.h"
#include "core/line_reader.h"
#include "core/log.h"
#include "core/result.h"
#include "core/system_error.h"
#include "core/text.h"
#include "core/unique_fd.h"

namespace talvane {
namespace {

TEST(InstanceId, TheDefaultFolderIsTheAppIdEveryOtherFolderHasItsOwn) {
    EXPECT_EQ(instanceId("/home/u/.config/Talvane", true), kAppId);
    // FNV-1a 64 of the empty text is its offset basis.
    EXPECT_EQ(instanceId("", false), std::string(kAppId) + ".dcbf29ce484222325");
    // The letter d keeps the last part from starting with a digit, which a D-Bus name does not
    // allow; the hash always fills 16 digits.
    const std::string a = instanceId("/srv/data/a", false);
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(org\.talvane\.Talvane\.d[0-9a-f]{16})"))) << a;
    // The id depends on the path alone, so separate processes on one folder arrive at the same
    // name.
    EXPECT_EQ(a, instanceId("/srv/data/a", false));
    EXPECT_NE(a, instanceId("/srv/data/b", false));
}

TEST(TrimSpace, RemovesEveryUnicodeWhiteSpaceAtBothEnds) {
    // White space is judged by code point, not byte: U+3000 is the three bytes e3 80 80, and the
    // last case holds only the first two of them.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"  name\t\n", "name"},
        {"\u3000名称\u3000", "名称"},
        {"\u00A0\u0085a b\u2028\u2029", "a b"},
        {"\u2000\u2005\u200A\u202F\u205F\u1680x\u1680", "x"},
        {"\v\fx\r", "x"},
        {"\u3000 \t", ""},
        {"", ""},
        {"a\u3000b", "a\u3000b"},            // inner space stays
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
        {" \xff ", "\xff"},                  // invalid bytes count as characters
        {"\xe3\x80", "\xe3\x80"},            // a truncated sequence is not a space
    };
    for (const auto& c : cases) EXPECT_EQ(trimSpace(c.input), c.expected) << c.input;
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(toValidUtf8("ok \xe4\xb8\xad"), "ok \xe4\xb8\xad");
    // The literal is split because a hex escape takes every hex digit after it: "\xffb" would be
    // one escape.
    EXPECT_EQ(toValidUtf8("a\xff"
                          "b"),
              "a\uFFFD"
              "b");
    // Each byte of a broken sequence gets its own replacement: two bytes of a three-byte character
    // give two, not one.
    EXPECT_EQ(toValidUtf8("\xe4\xb8"), "\uFFFD\uFFFD");
    EXPECT_EQ(toValidUtf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
    // Eight bytes but four code points; the cut below counts code points too, so it never splits a
    // character.
    EXPECT_EQ(codePointCount("中文ab"), 4u);
    EXPECT_EQ(firstCodePoints("中文ab", 2), "中文");
}

TEST(Timestamp, FormatsUtcWithTrimmedFraction) {
    using namespace std::chrono;
    const sys_days day = 2025y / January / 31;
    const auto base = day + 14h + 5min + 9s;
    // A fraction loses its trailing zeros only: 250 ms is .250000000 and prints as .25, while 1 us
    // keeps its leading zeros as .000001. A zero fraction drops the point as well.
    EXPECT_EQ(formatTimestamp(base + 123456789ns), "2025-01-31T14:05:09.123456789Z");
    EXPECT_EQ(formatTimestamp(base + 250ms), "2025-01-31T14:05:09.25Z");
    EXPECT_EQ(formatTimestamp(base), "2025-01-31T14:05:09Z");
    EXPECT_EQ(formatTimestamp(base + 1us), "2025-01-31T14:05:09.000001Z");
    // The present time is unknown, so only its shape is checked: up to nine digits, the last not
    // zero, or no fraction.
    EXPECT_TRUE(std::regex_match(
        nowString(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)")));
}

// The table the page's formatter is tested against too.
TEST(Duration, ReadsAsTheSharedTableSays) {
    std::ifstream in(std::string(TALVANE_SOURCE_DIR) + "/tests/core/duration_cases.json");
    ASSERT_TRUE(in) << "tests/core/duration_cases.json is missing";
    const auto table = nlohmann::json::parse(in);
    const auto& cases = table.at("cases");
    // Without a minimum, an emptied table would pass, as the loop would check nothing.
    ASSERT_GE(cases.size(), 10u);
    for (const auto& c : cases) {
        const auto ms = c.at(0).get<std::int64_t>();
        EXPECT_EQ(formatDuration(ms), c.at(1).get<std::string>()) << ms << " ms";
    }
}

TEST(Log, LinePrefixIsLocalDateAndTime) {
    const std::string line = logLine("系统通知不可用: x");
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d 系统通知不可用: x\n)")));
}

TEST(ResultTest, WrapKeepsPrefixAndCause) {
    // The prefix brings its own separator, ASCII or full-width, and wrap adds none; the cause's
    // kind survives, so callers can still branch on it.
    const Error cause(ErrorKind::NotFound, "no such file or directory");
    EXPECT_EQ(wrap("读取脚本失败: ", cause).message, "读取脚本失败: no such file or directory");
    EXPECT_EQ(wrap("无法读取图标：", cause).message, "无法读取图标：no such file or directory");
    EXPECT_EQ(wrap("读取脚本失败: ", cause).kind, ErrorKind::NotFound);
    const Result<int> failed = fail(ErrorKind::Invalid, "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "x");
    EXPECT_EQ(failed.error().kind, ErrorKind::Invalid);
}

// Lines cut across reads, an empty line, and a last line without its feed.
TEST(ReadLines, JoinsChunksAndMarksAnUnfinishedLastLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"a\nbc", "d\n\nla", "st"},
        {},
        {"only\n"},
    };
    // The flag says whether a line feed ended the line. "bc" and "d" join across two reads, and
    // "only\n" yields no empty line after it.
    const std::vector<std::vector<std::pair<std::string, bool>>> expected = {
        {{"a", true}, {"bcd", true}, {"", true}, {"last", false}},
        {},
        {{"only", true}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Closing the write end gives the reader its end of file; while it stays open, readLines
        // would keep waiting for more.
        std::thread writer([&, fd = fds[1]] {
            for (const std::string& chunk : cases[c]) {
                ASSERT_EQ(::write(fd, chunk.data(), chunk.size()),
                          static_cast<ssize_t>(chunk.size()));
            }
            ::close(fd);
        });
        std::vector<std::pair<std::string, bool>> lines;
        readLines(fds[0], [&](std::string_view line, bool complete) {
            lines.emplace_back(line, complete);
        });
        writer.join();
        ::close(fds[0]);
        EXPECT_EQ(lines, expected[c]) << c;
    }
}

// Every system error text has the same shape and lower-case reason.
TEST(SystemError, TextsOfErrnoValuesAndErrorCodes) {
    EXPECT_EQ(errnoText(ENOENT), "no such file or directory");
    EXPECT_EQ(systemErrorText("pipe", EMFILE), "pipe: too many open files");
    EXPECT_EQ(systemErrorText("stat", "/x", ENOTDIR), "stat /x: not a directory");
    EXPECT_EQ(pathError("open", "/y", EACCES).message, "open /y: permission denied");
    EXPECT_EQ(pathError("open", "/y", EACCES).kind, ErrorKind::System);
    EXPECT_EQ(pathError("open", "/y", ENOENT).kind, ErrorKind::NotFound);
    // The generic and the system category must give the same text for one errno value.
    EXPECT_EQ(errorCodeText(std::make_error_code(std::errc::resource_unavailable_try_again)),
              "resource temporarily unavailable");
    EXPECT_EQ(errorCodeText(std::error_code(EAGAIN, std::system_category())),
              "resource temporarily unavailable");
}

TEST(UniqueFd, ClosesOnResetAndDestructionAndMovesOwnership) {
    auto pipe = openPipe(O_CLOEXEC);
    ASSERT_TRUE(pipe) << pipe.error().message;
    const int readFd = pipe->read.get();
    const int writeFd = pipe->write.get();
    EXPECT_EQ(::fcntl(readFd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    {
        UniqueFd moved = std::move(pipe->read);
        // The source of a move is left empty, so the descriptor has one owner and is closed once.
        EXPECT_FALSE(pipe->read);
        EXPECT_EQ(moved.get(), readFd);
    }
    EXPECT_EQ(::fcntl(readFd, F_GETFD), -1);  // closed with `moved`
    // After release the number belongs to the caller; a new UniqueFd takes it over below so that
    // it is closed after all.
    const int released = pipe->write.release();
    EXPECT_EQ(released, writeFd);
    EXPECT_NE(::fcntl(writeFd, F_GETFD), -1);  // released: still open
    UniqueFd again(released);
    again.reset();
    EXPECT_FALSE(again);
    EXPECT_EQ(::fcntl(writeFd, F_GETFD), -1);
}

TEST(CallThreads, RunsEachCallOnItsOwnThreadAndRefusesAfterShutdown) {
    CallThreads calls;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    for (int i = 0; i < 3; ++i) {
        // The future is copied into each call, the rest is captured by reference, so joinAll must
        // end the threads before these locals go.
        ASSERT_TRUE(calls.start([&, released] {
            if (std::this_thread::get_id() == caller) onCaller = true;
            ++started;
            released.wait();
            ++ended;
        }));
    }
    // All three block at once: each has a thread of its own.
    while (started.load() < 3) std::this_thread::yield();
    EXPECT_FALSE(onCaller.load());
    EXPECT_FALSE(calls.waitIdle(std::chrono::milliseconds(20)));
    EXPECT_EQ(ended.load(), 0);

    // Shutdown begins while the three calls are still blocked: new work is refused, but work
    // already started runs to its end.
    calls.beginShutdown();
    EXPECT_TRUE(calls.shuttingDown());
    bool ranRefused = false;
    const Status refused = calls.start([&] { ranRefused = true; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, CallThreads::kShuttingDown);

    // One set_value wakes all three waiting calls.
    release.set_value();
    EXPECT_TRUE(calls.waitIdle(std::chrono::seconds(30)));
    calls.joinAll();
    EXPECT_EQ(ended.load(), 3);
    // Checked after joinAll, when a refused call that had been started anyway would have run.
    EXPECT_FALSE(ranRefused);
}

TEST(CallThreads, JoinAllWaitsForWorkStillRunning) {
    std::atomic<bool> finished{false};
    {
        CallThreads calls;
        ASSERT_TRUE(calls.start([&] {
            // The sleep keeps the work running when the scope ends, so the flag is set afterwards
            // only if the destructor waited.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        }));
        calls.reapFinished();  // never waits for running work
    }                          // the destructor joins
    EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace talvane
