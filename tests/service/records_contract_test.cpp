// The record keys the service's encoders write, checked against the bridge
// contract the page is checked against too.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/records.h"
#include "core/json_text.h"
#include "execution/event_json.h"
#include "service/catalogue_import.h"
#include "service/json_codec.h"

namespace talvane {
namespace {

using ordered_json = nlohmann::ordered_json;

// A file that can't be opened leaves the text empty, and parsing with exceptions off turns empty
// or malformed text into a discarded value that is not an object. Either way the expectation is
// recorded as failed and an empty object comes back, so the callers carry on and fail on their own
// lookups instead of throwing here.
ordered_json contractRecords() {
    std::ifstream in(std::string(TALVANE_SOURCE_DIR) + "/src/service/bridge_contract.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto contract = ordered_json::parse(text.str(), nullptr, false);
    EXPECT_TRUE(contract.is_object() && contract.contains("records"))
        << "bridge_contract.json is missing or has no records";
    return contract.is_object() ? contract.value("records", ordered_json::object())
                                : ordered_json::object();
}

// The keys come out in the order they were written only because the parameter is ordered_json;
// plain nlohmann::json would sort them by name and hide a change of order. Only the top level is
// listed, so nested records need checks of their own.
std::vector<std::string> keysOf(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// The contract is read once, on the first call, and shared by both tests. A record it lacks yields
// a single sentence in place of the keys, which equals no real key list, so the failed comparison
// prints which record was absent.
std::vector<std::string> contractKeys(const std::string& record) {
    static const ordered_json records = contractRecords();
    if (!records.contains(record)) return {"(" + record + " is not in the contract)"};
    // Throws if the record's value is anything but an array of strings. The array's order is the
    // order the encoders are held to.
    return records.at(record).get<std::vector<std::string>>();
}

// Walks the field descriptions of the type itself, so no Record has to be built; the keys keep the
// order in which forEachField visits them.
template <typename Record>
std::vector<std::string> fieldKeys() {
    std::vector<std::string> keys;
    forEachField<Record>([&](const auto& f) { keys.emplace_back(f.key); });
    return keys;
}

Group sampleGroup() {
    return {7, "工具", "Folder", 2, "2025-01-01T08:00:00Z", "2025-01-02T08:00:00Z"};
}

// Field by field: a field added to Entry later keeps its default here.
Entry sampleEntry() {
    Entry e;
    e.id = 11;
    e.groupId = 3;
    e.name = "构建";
    e.icon = "Hammer";
    e.scriptPath = "/usr/bin/make";
    e.workingDirectory = "/srv";
    e.arguments = "-j2";
    e.showTerminal = true;
    e.parameters = {{"target", "目标", "choice", "all", {"all", "docs"}, true}};
    // Two variables with opposite third flags: the to_json row below takes the first and the
    // AppStateJsonWriter row the second, so both kinds are encoded.
    e.environment = {{"MODE", "fast", false, true}, {"TOKEN", "", true, true}};
    e.schedule = "Mon..Fri *-*-* 09:00:00";
    e.nextRun = "2025-03-03T09:00:00";
    e.sortOrder = 4;
    e.clickCount = 9;
    e.lastClickedAt = "2025-03-01T10:00:00Z";
    e.createdAt = "2025-01-01T08:00:00Z";
    e.updatedAt = "2025-02-01T08:00:00Z";
    return e;
}

TEST(records_contract, EncodersWriteTheContractKeysInOrder) {
    // One element in each list, so that at(0) finds a record of each type. The entry's group 3 is
    // not the group 7 given here, which doesn't matter as only keys are compared.
    const AppState state{{sampleGroup()}, {sampleEntry()}, {{"theme", "dark"}}};
    const RunRecord run{5,
                        11,
                        "构建",
                        RunStatus::Failed,
                        2,
                        "退出码 2",
                        "out\n",
                        "2025-01-01T08:00:00Z",
                        "2025-01-01T08:00:01Z",
                        1000,
                        {{{"target", "docs"}}}};
    // "a" and "b" stand where times go: the values are never looked at, only the keys around them.
    const ExecutionResult result{11, RunStatus::Success, "完成", "out", "", 0, "a", "b", 12};
    const LastRun lastRun{11, RunStatus::Stopped, "a", "b", 12, -1};
    const ExecutionEvent event{11, "构建", "output", "stdout", "line\n", RunStatus::Running,
                               "", 0,      "t",      3,        5,        {0, 5}};
    const LiveRun live{11, "构建", "a", "line\n", 5, true, false};

    // Every encoder the service answers or emits with, parsed back in order.
    AppStateJsonWriter writer;
    for (const Group& g : state.groups) writer.group(g);
    for (const Entry& e : state.entries) writer.entry(e);
    for (const Setting& s : state.settings) writer.setting(s);
    // Parsed with exceptions on, unlike the contract: text that is not valid JSON ends the test
    // here.
    const ordered_json direct = ordered_json::parse(writer.finish());
    const ordered_json eventText = ordered_json::parse(encodeEventJson(event));
    // Each of the three lists holds one item, since the rows below take element 0 of each to check
    // the nested records.
    const ImportReport report{"/tmp/c.json",
                              {{"开发", false, 2}},
                              {{4, "开发", "部署", "TOKEN"}},
                              {{5, "开发", "备份", "daily"}},
                              "无法使用 systemd 用户服务，定时运行未保存"};
    const ordered_json reportText = ordered_json::parse(toJson(report));
    // A record appears once for each encoder that writes it, so two encoders can't drift apart
    // unnoticed. The whole table is built before the first comparison: an at() that finds nothing
    // throws, and no row is then checked.
    const struct {
        const char* record;
        const char* encoder;
        ordered_json encoded;
    } cases[] = {
        {"Group", "to_json", ordered_json(sampleGroup())},
        {"Entry", "to_json", ordered_json(sampleEntry())},
        {"Setting", "to_json", ordered_json(Setting{"theme", "dark"})},
        {"AppState", "to_json", ordered_json(state)},
        {"AppState", "AppStateJsonWriter", direct},
        {"Group", "AppStateJsonWriter", direct.at("groups").at(0)},
        {"Entry", "AppStateJsonWriter", direct.at("entries").at(0)},
        {"Setting", "AppStateJsonWriter", direct.at("settings").at(0)},
        {"RunRecord", "to_json", ordered_json(run)},
        {"ExecutionResult", "to_json", ordered_json(result)},
        {"RunRecord", "toJson", ordered_json::parse(toJson(run))},
        {"ExecutionResult", "toJson", ordered_json::parse(toJson(result))},
        {"LastRun", "toJson", ordered_json::parse(toJson(lastRun))},
        {"ExecutionEvent", "encodeEventJson", eventText},
        {"LiveRun", "toJson", ordered_json::parse(toJson(std::vector<LiveRun>{live})).at(0)},
        {"Parameter", "to_json", ordered_json(sampleEntry().parameters.at(0))},
        {"EnvironmentVariable", "to_json", ordered_json(sampleEntry().environment.at(0))},
        {"Parameter", "AppStateJsonWriter", direct.at("entries").at(0).at("parameters").at(0)},
        {"EnvironmentVariable", "AppStateJsonWriter",
         direct.at("entries").at(0).at("environment").at(1)},
        {"ImportReport", "toJson", reportText},
        {"ImportedGroupReport", "toJson", reportText.at("groups").at(0)},
        {"ImportNote", "toJson", reportText.at("secrets").at(0)},
        {"ImportNote", "toJson", reportText.at("schedules").at(0)},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT, so one run reports every row that differs. Vectors compare by
        // position: the right keys in another order fail too.
        EXPECT_EQ(keysOf(c.encoded), contractKeys(c.record)) << c.record << " by " << c.encoder;
    }
}

TEST(records_contract, InputFieldsAreTheContractKeys) {
    // Here the keys come from the field descriptions, not from encoded output, and their order
    // counts as well.
    EXPECT_EQ(fieldKeys<GroupInput>(), contractKeys("GroupInput"));
    EXPECT_EQ(fieldKeys<EntryInput>(), contractKeys("EntryInput"));
    EXPECT_EQ(fieldKeys<Parameter>(), contractKeys("Parameter"));
    EXPECT_EQ(fieldKeys<EnvironmentVariable>(), contractKeys("EnvironmentVariable"));
    // Each input key is read by the decoder: a wrong type under it (an
    // object, which no field is) is refused, also inside the lists' records.
    for (const std::string& key : contractKeys("EntryInput")) {
        // A document with this one key and {} as its value, built anew for each key so that a
        // refusal can't be due to another key's wrong type.
        const auto decoded =
            decodeEntryInput(nlohmann::json{{key, nlohmann::json::object()}}, "入口");
        EXPECT_FALSE(decoded) << key;
    }
    for (const std::string& key : contractKeys("GroupInput")) {
        const auto decoded =
            decodeGroupInput(nlohmann::json{{key, nlohmann::json::object()}}, "分组");
        EXPECT_FALSE(decoded) << key;
    }
    for (const char* list : {"parameters", "environment"}) {
        // The list's name is the key inside EntryInput, while the contract files its items under
        // the record's own name.
        const std::string record =
            std::string(list) == "parameters" ? "Parameter" : "EnvironmentVariable";
        for (const std::string& key : contractKeys(record)) {
            // Wrapped below as, for a key k, {"parameters": [{k: {}}]}: the list itself has the
            // right type and only the field inside its item is wrong.
            const nlohmann::json item{{key, nlohmann::json::object()}};
            const auto decoded =
                decodeEntryInput(nlohmann::json{{list, nlohmann::json::array({item})}}, "入口");
            EXPECT_FALSE(decoded) << list << "." << key;
        }
    }
    // The lists as the page sends them are read back field by field.
    const Entry sample = sampleEntry();
    // A round trip: the input is encoded, parsed and decoded again, with the sample's filled lists
    // and schedule in it.
    const auto decoded = decodeEntryInput(
        nlohmann::json::parse(toJson(EntryInput{3, "n", "", "/x", "", "", false, sample.parameters,
                                                sample.environment, sample.schedule})),
        "入口");
    // ASSERT, because the lines after it dereference the decoded value.
    ASSERT_TRUE(decoded) << decoded.error().message;
    // Comparing the encoded texts covers all the encoded fields and the order of the items at
    // once.
    EXPECT_EQ(toJson(decoded->parameters), toJson(sample.parameters));
    EXPECT_EQ(toJson(decoded->environment), toJson(sample.environment));
    EXPECT_EQ(decoded->schedule, sample.schedule);
}

}  // namespace
}  // namespace talvane
