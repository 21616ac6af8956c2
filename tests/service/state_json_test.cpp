// AppStateJsonWriter, which answers GetState as the catalogue reads its rows,
// writes the same bytes as dumping the state's JSON value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/records.h"
#include "service/json_codec.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

std::string valueForm(const AppState& state) {
    return encodeJson(nlohmann::ordered_json(state));
}

// The writer fed with a state at hand, row by row as the catalogue would.
std::string writtenForm(const AppState& state) {
    AppStateJsonWriter writer;
    for (const Group& g : state.groups) writer.group(g);
    for (const Entry& e : state.entries) writer.entry(e);
    for (const Setting& s : state.settings) writer.setting(s);
    return writer.finish();
}

Entry entryNamed(std::string name) {
    Entry e;
    e.id = 1;
    e.groupId = 1;
    e.name = std::move(name);
    e.icon = "Terminal";
    e.scriptPath = "/bin/true";
    return e;
}

// One state per text, the text in every kind of string field.
AppState stateWithText(const std::string& text) {
    AppState state;
    state.groups.push_back({1, text, text, 0, text, text});
    Entry e = entryNamed(text);
    e.icon = e.scriptPath = e.workingDirectory = e.arguments = e.lastClickedAt = e.createdAt =
        e.updatedAt = text;
    state.entries.push_back(e);
    state.settings.push_back({text, text});
    return state;
}

TEST(ServiceStateJson, DirectEncodingIsTheValueForm) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    std::vector<AppState> states;
    states.push_back({});  // every list empty
    states.push_back({{{1, "开发", "Folder", 0, "t", "t"}}, {}, {}});
    states.push_back({{}, {}, {{"key", "value"}, {"", ""}}});
    AppState numbers;
    numbers.groups.push_back({kMax, "g", "Folder", kMin, "", ""});
    for (const std::int64_t n : {kMax, kMin, std::int64_t{0}, std::int64_t{-1}}) {
        Entry e = entryNamed("n");
        e.id = e.groupId = e.sortOrder = e.clickCount = n;
        e.showTerminal = n < 0;
        numbers.entries.push_back(e);
    }
    states.push_back(numbers);
    const std::string texts[] = {
        "",
        "plain ascii ~\x7f",
        "中文名称 ✓ 😀 é",
        std::string("nul\0inside", 10),
        "\x01\x08\t\n\x0b\x0c\r\x1b\x1f",
        "quote \" backslash \\ slash /",
        "\xff",          // never a lead byte
        "\xc0\x80",      // overlong two-byte form
        "\xe0\x80\xaf",  // overlong three-byte form
        "\xe4\xb8",      // cut off at the end
        "\xe4\xb8"
        "A\xe4",             // cut off before a character, and at the end
        "\xed\xa0\x80",      // a surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xf0\x9f\x98",      // four-byte form cut off
        "\x80\x80 lone continuations",
        "ok \xe4\xb8\xad\xff\xe4\xb8\xad ok",
    };
    for (const std::string& text : texts) states.push_back(stateWithText(text));

    for (std::size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(writtenForm(states[i]), valueForm(states[i])) << "state " << i;
    }
}

TEST(ServiceStateJson, RandomBytesEncodeAsTheValueForm) {
    // Random byte strings, weighted towards the bytes that start and continue
    // UTF-8 sequences, so that every kind of broken sequence occurs.
    std::mt19937 random(20250101);
    const unsigned char alphabet[] = {'a',  '"',  '\\', 0x01, 0x1f, 0x7f, 0x80, 0x8f,
                                      0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0,
                                      0xe4, 0xed, 0xef, 0xf0, 0xf3, 0xf4, 0xf5, 0xff};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text.push_back(static_cast<char>(alphabet[pick(random)]));
        const AppState state{{}, {}, {{text, "v"}}};
        ASSERT_EQ(writtenForm(state), valueForm(state)) << ::testing::PrintToString(text);
    }
}

TEST(ServiceStateJson, StateWrittenAsTheCatalogueReadsItIsTheValueForm) {
    testing::TempDir dir;
    auto catalog = Catalog::open((dir / "talvane.db").string());
    ASSERT_TRUE(catalog) << catalog.error().message;
    auto group = (*catalog)->createGroup({"空组 \"quoted\"", ""});
    ASSERT_TRUE(group);
    for (const char* name : {"构建", "tab\there", "日志 😀"}) {
        ASSERT_TRUE(
            (*catalog)->createEntry({1, name, "", "/bin/true", "/tmp", "-v", true, {}, {}, ""}));
    }
    ASSERT_TRUE(
        (*catalog)->createEntry({group->id, "x", "", "/bin/echo", "", "", false, {}, {}, ""}));
    ASSERT_TRUE((*catalog)->recordEntryClick(2, "2025-01-01T00:00:00Z"));

    for (int round = 0; round < 2; ++round) {  // the second with kept statements
        AppStateJsonWriter writer;
        ASSERT_TRUE((*catalog)->visitState(writer));
        const auto state = (*catalog)->getState();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->entries.size(), 4u);
        EXPECT_EQ(writer.finish(), valueForm(*state));
    }
    ASSERT_TRUE((*catalog)->close());
    AppStateJsonWriter writer;
    const auto closed = (*catalog)->visitState(writer);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message, "database is closed");
}

}  // namespace
}  // namespace talvane
