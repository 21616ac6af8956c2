#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/line_reader.h"
#include "core/log.h"
#include "core/result.h"
#include "core/text.h"

namespace talvane {
namespace {

TEST(TrimSpace, RemovesEveryUnicodeWhiteSpaceAtBothEnds) {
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
    EXPECT_EQ(toValidUtf8("a\xff"
                          "b"),
              "a\uFFFD"
              "b");
    EXPECT_EQ(toValidUtf8("\xe4\xb8"), "\uFFFD\uFFFD");
    EXPECT_EQ(toValidUtf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(codePointCount("中文ab"), 4u);
    EXPECT_EQ(firstCodePoints("中文ab", 2), "中文");
}

TEST(Timestamp, FormatsUtcWithTrimmedFraction) {
    using namespace std::chrono;
    const sys_days day = 2025y / January / 31;
    const auto base = day + 14h + 5min + 9s;
    EXPECT_EQ(formatTimestamp(base + 123456789ns), "2025-01-31T14:05:09.123456789Z");
    EXPECT_EQ(formatTimestamp(base + 250ms), "2025-01-31T14:05:09.25Z");
    EXPECT_EQ(formatTimestamp(base), "2025-01-31T14:05:09Z");
    EXPECT_EQ(formatTimestamp(base + 1us), "2025-01-31T14:05:09.000001Z");
    EXPECT_TRUE(std::regex_match(
        nowString(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)")));
}

TEST(Log, LinePrefixIsLocalDateAndTime) {
    const std::string line = logLine("系统通知不可用: x");
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d 系统通知不可用: x\n)")));
}

TEST(ResultTest, WrapKeepsPrefixAndCause) {
    const Error cause("no such file or directory");
    EXPECT_EQ(wrap("读取脚本失败: ", cause).message, "读取脚本失败: no such file or directory");
    EXPECT_EQ(wrap("无法读取图标：", cause).message, "无法读取图标：no such file or directory");
    const Result<int> failed = fail("x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "x");
}

// Lines cut across reads, an empty line, and a last line without its feed.
TEST(ReadLines, JoinsChunksAndMarksAnUnfinishedLastLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"a\nbc", "d\n\nla", "st"},
        {},
        {"only\n"},
    };
    const std::vector<std::vector<std::pair<std::string, bool>>> expected = {
        {{"a", true}, {"bcd", true}, {"", true}, {"last", false}},
        {},
        {{"only", true}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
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

}  // namespace
}  // namespace talvane
