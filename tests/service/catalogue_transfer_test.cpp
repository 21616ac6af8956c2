// The catalogue as a file: export, import (merged by group name, appended,
// never overwriting, all or nothing) and the bridge's two operations with
// their file dialogs, on real catalogues in temporary data folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_text.h"
#include "core/json_text.h"
#include "ports/file_dialogs.h"
#include "service/catalogue_document.h"
#include "service/catalogue_import.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// A catalogue in a data folder of its own, driven through the dispatcher as
// the page drives it.
struct Catalogue {
    // The folder has to exist before the service creates its database file in it. A constructor
    // cannot use gtest's ASSERT macros, so a failed start is thrown and ends the test as an
    // uncaught exception.
    explicit Catalogue(const fs::path& folder) {
        fs::create_directories(folder);
        auto created = LauncherService::createAt((folder / "talvane.db").string());
        if (!created) throw std::runtime_error(created.error().message);
        service = std::move(*created);
        dispatcher = std::make_unique<Dispatcher>(*service);
    }

    // For calls that are expected to succeed. EXPECT is used because ASSERT cannot return from a
    // function with a result; after a failure the caller gets a null json. group() and entry()
    // then throw when they turn the missing id into a number, so a test does not go on with a
    // made-up id. Tests that want an error use dispatcher->call directly.
    json call(const std::string& method, const json& args) {
        auto answer = dispatcher->call(method, args);
        EXPECT_TRUE(answer) << method << ": " << (answer ? "" : answer.error().message);
        return answer ? json::parse(*answer) : json();
    }

    std::int64_t group(const std::string& name, const std::string& icon = "") {
        return call("CreateGroup", {{{"name", name}, {"icon", icon}}})["id"];
    }

    // Takes only the fields a test cares about and lays them over a minimal valid entry. A key in
    // `fields` replaces the default: {"scriptPath", "make"} takes the place of /bin/true.
    std::int64_t entry(std::int64_t group, const std::string& name, json fields = json::object()) {
        json input{{"groupId", group}, {"name", name}, {"scriptPath", "/bin/true"}};
        input.update(fields);
        // json::array spells out that the argument list is an array with one object. Bare braces
        // around a single json value may copy that value instead, depending on the compiler.
        return call("CreateEntry", json::array({input}))["id"];
    }

    std::string document() {
        auto text = service->exportCatalogue();
        EXPECT_TRUE(text) << text.error().message;
        return text.value_or("");
    }

    // Everything the catalogue holds, times and ids included.
    std::string stateJson() {
        // Tests take this text before and after an import and compare the two. As ids, positions
        // and times are part of it, even a rewritten row with the same content can show up as a
        // difference.
        auto state = service->catalog().getState();
        EXPECT_TRUE(state) << state.error().message;
        return state ? toJson(*state) : "";
    }

    std::unique_ptr<LauncherService> service;
    // Built from *service and declared after it, so it is destroyed first and never outlives the
    // service it calls.
    std::unique_ptr<Dispatcher> dispatcher;
};

// Optional fields are left out on purpose, such as `required` on most of these and `choices` on
// all but "mode". The export is expected to write all six fields for each parameter, so these
// entries show that the gaps are filled in.
const json kParameters = json::array({
    {{"name", "target"},
     {"label", "目标"},
     {"kind", "text"},
     {"defaultValue", "all"},
     {"required", true}},
    {{"name", "token"}, {"label", "口令"}, {"kind", "secret"}},
    {{"name", "mode"},
     {"label", "模式"},
     {"kind", "choice"},
     {"defaultValue", "fast"},
     {"choices", {"fast", "safe"}}},
    {{"name", "input"}, {"label", "输入文件"}, {"kind", "file"}, {"defaultValue", "/tmp/in.txt"}},
    {{"name", "out"}, {"label", "输出目录"}, {"kind", "directory"}},
});
// MODE is exported with its value, API_TOKEN without one and with needsValue instead. valueSet is
// input for the service here and must not turn up in the document.
const json kEnvironment = json::array({
    {{"name", "MODE"}, {"value", "fast lane"}},
    {{"name", "API_TOKEN"}, {"value", ""}, {"secret", true}, {"valueSet", false}},
});
// A picture icon as the picker makes it (a 1×1 PNG).
const std::string kPictureIcon =
    "custom:data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
    "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Several groups (icons of each kind, one empty), entries with parameters
// of each kind, a plain and a secret variable, a terminal entry with a
// folder and arguments, runs counted and entries reordered.
void fillFixture(Catalogue& c) {
    // The new groups come after the three default ones, so this group is at index 3 of the
    // exported list and the empty one at index 4. Other tests index the document by these places.
    const std::int64_t tools = c.group("工具箱", "emoji:🧰");
    c.group("空分组", kPictureIcon);
    const std::int64_t deploy = c.entry(tools, "部署",
                                        {{"icon", "Rocket"},
                                         {"arguments", "--target {target} --mode {mode}"},
                                         {"parameters", kParameters},
                                         {"environment", kEnvironment}});
    const std::int64_t shell = c.entry(tools, "终端里",
                                       {{"icon", "emoji:🖥️"},
                                        {"showTerminal", true},
                                        {"workingDirectory", "/srv/app"},
                                        {"arguments", "-c 'echo \"引号\"'"}});
    const std::int64_t third = c.entry(tools, "第三个", {{"icon", kPictureIcon}});
    // Group 1 is the default group 开发, present in every new catalogue. An entry in it makes an
    // import into another new catalogue merge into an existing group as well as create new ones.
    c.entry(1, "开发里的", {{"scriptPath", "make"}, {"arguments", "build"}});
    // Counts and positions are this catalogue's own, not the document's.
    EXPECT_TRUE(c.service->catalog().recordEntryClick(deploy, "2025-01-01T00:00:00Z"));
    // Moves the entry created last to the front, giving 第三个, 部署, 终端里. Without this, creation order
    // and position would agree, and an export that ignored positions would still pass.
    c.call("ReorderEntries", {tools, {third, deploy, shell}});
}

// Every key of every object in the document, with its path.
void collectKeys(const ordered& value, const std::string& path, std::set<std::string>& keys) {
    // Gathers bare key names from every depth into one set, so a single lookup tells whether a
    // name is used anywhere in the document.
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            keys.insert(key);
            collectKeys(item, path + "." + key, keys);
        }
    } else if (value.is_array()) {
        for (const auto& item : value) collectKeys(item, path + "[]", keys);
    }
}

class CatalogueTransferTest : public ::testing::Test {
protected:
    // gtest makes a new fixture object for each test, so no test sees another's folders.
    // Catalogues are locals of the test body and are closed before this folder goes away.
    testing::TempDir dir_;
};

TEST_F(CatalogueTransferTest, ExportImportIntoAnEmptyFolderAndExportAgainGiveTheSameDocument) {
    Catalogue source(dir_ / "source");
    fillFixture(source);
    const std::string first = source.document();

    Catalogue target(dir_ / "target");
    auto report = target.service->importCatalogueText(first);
    ASSERT_TRUE(report) << report.error().message;
    // Compared as text, so key order and formatting count too. This works because both catalogues
    // start with the same default groups in the same order, and because the document leaves out
    // ids, counts and times, which differ between the two.
    EXPECT_EQ(target.document(), first);

    // What the import added: the default groups got their own entries back,
    // the others are new; the secret variable is named as needing a value.
    EXPECT_EQ(toJson(report->groups),
              toJson(std::vector<ImportedGroupReport>{
                  {"开发", false, 1}, {"工具箱", true, 3}, {"空分组", true, 0}}));
    // An ASSERT, because the lines below index the first element and must not run on an empty
    // list.
    ASSERT_EQ(report->secrets.size(), 1u);
    EXPECT_EQ(report->secrets[0].group, "工具箱");
    EXPECT_EQ(report->secrets[0].entry, "部署");
    EXPECT_EQ(report->secrets[0].detail, "API_TOKEN");
    EXPECT_TRUE(report->schedules.empty());
    // The imported entry has no value for it yet.
    auto imported = target.service->catalog().getEntry(report->secrets[0].entryId);
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->name, "部署");
    EXPECT_EQ(toJson(imported->environment),
              R"([{"name":"MODE","value":"fast lane","secret":false,"valueSet":true},)"
              R"({"name":"API_TOKEN","value":"","secret":true,"valueSet":false}])");
}

TEST_F(CatalogueTransferTest, TheDocumentHoldsWhatAUserGivesInTheRecordsOrder) {
    Catalogue source(dir_ / "source");
    fillFixture(source);
    // ordered_json keeps keys in the order they are written, which the key lists below depend on.
    // Plain json would sort them and hide a wrong order.
    const ordered document = ordered::parse(source.document());

    EXPECT_EQ(document["format"], "talvane-catalogue");
    EXPECT_EQ(document["version"], 1);
    // Groups in their order, entries in theirs (the reorder above).
    std::vector<std::string> groups;
    for (const auto& g : document["groups"]) groups.push_back(g["name"]);
    EXPECT_EQ(groups, (std::vector<std::string>{"开发", "服务器", "日常工具", "工具箱", "空分组"}));
    const ordered& tools = document["groups"][3];
    EXPECT_EQ(tools["icon"], "emoji:🧰");
    EXPECT_EQ(document["groups"][4]["icon"], kPictureIcon);
    std::vector<std::string> entries;
    for (const auto& e : tools["entries"]) entries.push_back(e["name"]);
    EXPECT_EQ(entries, (std::vector<std::string>{"第三个", "部署", "终端里"}));

    // A group's keys are GroupInput's, an entry's EntryInput's but its group.
    std::vector<std::string> groupKeys;
    for (const auto& item : tools.items()) groupKeys.push_back(item.key());
    std::vector<std::string> wantedGroupKeys;
    // The expected keys are taken from the record's own field list. A field added to GroupInput is
    // therefore expected in the document at once, without a change to this test.
    forEachField<GroupInput>([&](const auto& f) { wantedGroupKeys.emplace_back(f.key); });
    wantedGroupKeys.emplace_back("entries");
    EXPECT_EQ(groupKeys, wantedGroupKeys);
    std::vector<std::string> entryKeys;
    for (const auto& item : tools["entries"][1].items()) entryKeys.push_back(item.key());
    std::vector<std::string> wantedEntryKeys;
    forEachField<EntryInput>([&](const auto& f) {
        // An entry stands inside its group in the document, so groupId would be redundant, and the
        // number would mean nothing in another catalogue.
        if (std::string_view(f.key) != "groupId") wantedEntryKeys.emplace_back(f.key);
    });
    EXPECT_EQ(entryKeys, wantedEntryKeys);

    // No id, position, count or time anywhere, and no keyring state.
    std::set<std::string> keys;
    // The key lists above look at one group and one entry only; this walks the whole document,
    // parameters and variables included.
    collectKeys(document, "", keys);
    for (const char* absent : {"id", "groupId", "sortOrder", "clickCount", "lastClickedAt",
                               "createdAt", "updatedAt", "nextRun", "valueSet"}) {
        EXPECT_FALSE(keys.contains(absent)) << absent;
    }
    // Parameters as stored, every field of each; a secret has no default.
    const ordered& deploy = tools["entries"][1];
    ASSERT_EQ(deploy["parameters"].size(), 5u);
    for (const auto& parameter : deploy["parameters"]) {
        std::vector<std::string> parameterKeys;
        for (const auto& item : parameter.items()) parameterKeys.push_back(item.key());
        EXPECT_EQ(parameterKeys, (std::vector<std::string>{"name", "label", "kind", "defaultValue",
                                                           "choices", "required"}));
    }
    EXPECT_EQ(deploy["parameters"][0]["required"], true);
    EXPECT_EQ(deploy["parameters"][1]["kind"], "secret");
    EXPECT_EQ(deploy["parameters"][1]["defaultValue"], "");
    EXPECT_EQ(deploy["parameters"][2]["choices"].dump(), R"(["fast","safe"])");
    EXPECT_EQ(deploy["parameters"][3]["defaultValue"], "/tmp/in.txt");
    EXPECT_EQ(deploy["parameters"][4]["kind"], "directory");
    // dump() fixes the order of the keys as well as the values. The secret variable has no `value`
    // key at all, so a reader cannot take it for a variable whose value is known to be empty.
    EXPECT_EQ(deploy["environment"].dump(),
              R"([{"name":"MODE","value":"fast lane","secret":false},)"
              R"({"name":"API_TOKEN","secret":true,"needsValue":true}])");
    EXPECT_EQ(deploy["schedule"], "");
    EXPECT_EQ(tools["entries"][2]["showTerminal"], true);
    EXPECT_EQ(tools["entries"][2]["workingDirectory"], "/srv/app");
}

TEST_F(CatalogueTransferTest,
       AGroupOfTheSameNameReceivesTheEntriesAfterItsOwnAndNothingIsOverwritten) {
    Catalogue source(dir_ / "source");
    // The icon differs from the target's group of the same name, and so do the arguments of the
    // entry they share. If the import overwrote either one, the comparison with `before` would
    // show it.
    const std::int64_t sourceTools = source.group("工具箱", "Hammer");
    source.entry(sourceTools, "同名", {{"arguments", "from-file"}});
    source.entry(sourceTools, "新来的");
    const std::int64_t other = source.group("另一组");
    source.entry(other, "另一个");
    const std::string document = source.document();

    Catalogue target(dir_ / "target");
    const std::int64_t tools = target.group("工具箱", "Wrench");
    target.entry(tools, "同名", {{"arguments", "mine"}});
    target.entry(tools, "我的第二个");
    const json before = target.call("GetState", json::array());

    auto report = target.service->importCatalogueText(document);
    ASSERT_TRUE(report) << report.error().message;
    const json after = target.call("GetState", json::array());

    // Every group and entry that was there is unchanged, times included.
    for (const char* list : {"groups", "entries"}) {
        for (const json& was : before[list]) {
            // Matched by id, not by place in the list, since imported rows may stand between the
            // old ones. The match is checked against end() before it is dereferenced.
            const auto same = std::ranges::find_if(
                after[list], [&](const json& now) { return now["id"] == was["id"]; });
            ASSERT_NE(same, after[list].end()) << was;
            EXPECT_EQ(*same, was);
        }
    }
    // The file's entries come after the group's own, in the file's order;
    // a group of another name is a new one, last.
    std::vector<std::pair<std::string, std::int64_t>> inTools;
    for (const json& e : after["entries"]) {
        if (e["groupId"] == tools) inTools.emplace_back(e["name"], e["sortOrder"]);
    }
    // The target's own two entries keep positions 0 and 1, and the file's two continue at 2 and 3.
    // The name 同名 appears twice: entries are appended without being matched by name, unlike
    // groups.
    EXPECT_EQ(inTools, (std::vector<std::pair<std::string, std::int64_t>>{
                           {"同名", 0}, {"我的第二个", 1}, {"同名", 2}, {"新来的", 3}}));
    EXPECT_EQ(after["groups"].size(), before["groups"].size() + 1);
    EXPECT_EQ(after["groups"].back()["name"], "另一组");
    EXPECT_EQ(after["groups"].back()["sortOrder"],
              before["groups"].back()["sortOrder"].get<int>() + 1);
    EXPECT_EQ(toJson(report->groups),
              toJson(std::vector<ImportedGroupReport>{{"工具箱", false, 2}, {"另一组", true, 1}}));

    // Importing the same file again adds the same entries again.
    ASSERT_TRUE(target.service->importCatalogueText(document));
    // The document holds two entries in 工具箱 and one in 另一组, hence 3 more. Both groups exist by
    // now, so this time both are merged.
    EXPECT_EQ(target.call("GetState", json::array())["entries"].size(),
              after["entries"].size() + 3);
}

// A document the import refuses, and the text it refuses it with.
struct Refusal {
    const char* what;
    std::string document;
    std::string text;
};

std::string withGroups(const std::string& groups) {
    return R"({"format": "talvane-catalogue", "version": 1, "groups": )" + groups + "}";
}

// The first group is valid and the fault lies in the second, so the expected texts say 第 2 个分组. An
// import that wrote groups as it read them would leave 新组 behind, and the state comparison would
// catch it.
std::string withEntries(const std::string& entries) {
    return withGroups(
        R"([{"name": "新组", "entries": [{"name": "好的", "scriptPath": "/bin/true"}]},)"
        R"( {"name": "开发", "icon": "X", "entries": )" +
        entries + "}]");
}

TEST_F(CatalogueTransferTest,
       WhatIsNotADocumentOfThisVersionOrHasAFaultIsRefusedWithNothingWritten) {
    const std::string notCatalogue = "该文件不是 Talvane 目录文件";
    // Three sorts of answer are told apart. Text that is not a catalogue, or has no usable
    // version, gets the one general text, while a newer version is named together with the one
    // supported. A value of the wrong type gets the format prefix and its place. A value that
    // breaks a rule for saving entries gets its place and then that rule's text.
    const Refusal refusals[] = {
        {"not JSON", "{\"format\": ", notCatalogue},
        {"an array", "[]", notCatalogue},
        {"another format", R"({"format": "other", "version": 1, "groups": []})", notCatalogue},
        {"no format", R"({"version": 1, "groups": []})", notCatalogue},
        {"no version", R"({"format": "talvane-catalogue", "groups": []})", notCatalogue},
        {"version 0", R"({"format": "talvane-catalogue", "version": 0, "groups": []})",
         notCatalogue},
        {"version as text", R"({"format": "talvane-catalogue", "version": "1", "groups": []})",
         notCatalogue},
        {"a newer version", R"({"format": "talvane-catalogue", "version": 2, "groups": []})",
         "该目录文件的格式版本为 2，当前 Talvane 只能读取版本 1 及以前的目录文件，请先升级 "
         "Talvane"},
        {"deep nesting", std::string(100, '[') + std::string(100, ']'), notCatalogue},
        {"groups not a list", withGroups("{}"),
         "目录文件格式不正确：目录文件的字段 groups 必须是数组"},
        {"a group not an object", withGroups("[[]]"), "目录文件格式不正确：第 1 个分组必须是对象"},
        {"a group's name not a text", withGroups(R"([{"name": 7}])"),
         "目录文件格式不正确：第 1 个分组的字段 name 必须是字符串"},
        {"entries not a list", withGroups(R"([{"name": "a", "entries": {}}])"),
         "目录文件格式不正确：第 1 个分组的字段 entries 必须是数组"},
        {"an entry not an object", withEntries("[3]"),
         "目录文件格式不正确：第 2 个分组的第 1 个入口必须是对象"},
        {"a flag not a boolean",
         withEntries(R"([{"name": "x", "scriptPath": "/x", "showTerminal": "yes"}])"),
         "目录文件格式不正确：第 2 个分组的第 1 个入口的字段 showTerminal 必须是布尔值"},
        {"a parameter's field",
         withEntries(R"([{"name": "x", "scriptPath": "/x", "parameters": [{"required": 1}]}])"),
         "目录文件格式不正确：第 2 个分组的第 1 个入口的字段 parameters的字段 required "
         "必须是布尔值"},
        // The texts of saving an entry, after where it stands.
        {"an empty group name", withGroups(R"([{"name": "ok"}, {"name": "　"}])"),
         "第 2 个分组：分组名称不能为空"},
        {"an empty entry name",
         withEntries(R"([{"name": "a", "scriptPath": "/a"}, {"name": " ", "scriptPath": "/x"}])"),
         "第 2 个分组的第 2 个入口：入口名称不能为空"},
        {"no script", withEntries(R"([{"name": "x"}])"),
         "第 2 个分组的第 1 个入口：脚本路径或命令不能为空"},
        {"a bad parameter name",
         withEntries(
             R"([{"name": "x", "scriptPath": "/x", "parameters": [{"name": "1a", "label": "l"}]}])"),
         "第 2 个分组的第 1 个入口：参数名称只能包含字母、数字和下划线，且不能以数字开头"},
        {"a choice without options",
         withEntries(
             R"([{"name": "x", "scriptPath": "/x", "parameters": [{"name": "c", "label": "l", "kind": "choice"}]}])"),
         "第 2 个分组的第 1 个入口：选项参数至少需要一个选项"},
        {"an unknown kind",
         withEntries(
             R"([{"name": "x", "scriptPath": "/x", "parameters": [{"name": "c", "label": "l", "kind": "colour"}]}])"),
         "第 2 个分组的第 1 个入口：参数类型不正确：colour"},
        {"a repeated variable",
         withEntries(
             R"([{"name": "x", "scriptPath": "/x", "environment": [{"name": "A"}, {"name": "A"}]}])"),
         "第 2 个分组的第 1 个入口：环境变量名称不能重复"},
        {"a secret in the arguments",
         withEntries(
             R"([{"name": "x", "scriptPath": "/x", "arguments": "{pw}", "parameters": [{"name": "pw", "label": "l", "kind": "secret"}]}])"),
         "第 2 个分组的第 1 个入口：密码参数不能放在参数字符串中"},
        // Without timers a schedule is left out; with them it is checked
        // (schedule_test.cpp).
    };
    Catalogue target(dir_ / "target");
    // Gives the catalogue something of its own, so the comparison is not made on the default
    // groups alone.
    target.group("已有");
    const std::string before = target.stateJson();
    // All cases run against the same catalogue, which is never reset. `before` is taken once, so
    // anything a refused document wrote would also fail every case after it.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        auto report = target.service->importCatalogueText(r.document);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().message, r.text);
        EXPECT_EQ(report.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(target.stateJson(), before);
    }
}

TEST_F(CatalogueTransferTest, AFailureMidwayLeavesTheCatalogueAsItWas) {
    Catalogue target(dir_ / "target");
    target.entry(1, "已有");
    {
        // The database refuses the third entry, once a group and two
        // entries of the import are written.
        SQLite::Database db((dir_ / "target" / "talvane.db").string(), SQLite::OPEN_READWRITE);
        db.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.name = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }
    const std::string before = target.stateJson();
    // The trigger lets "a" and "b" through and refuses "boom", which is listed last. By then a new
    // group and an entry in an existing group would have to be undone, so both kinds of write are
    // covered.
    const std::string document = withGroups(
        R"([{"name": "新组", "entries": [{"name": "a", "scriptPath": "/a"}]},)"
        R"( {"name": "开发", "entries": [{"name": "b", "scriptPath": "/b"}, {"name": "boom", "scriptPath": "/c"}]}])");
    auto report = target.service->importCatalogueText(document);
    ASSERT_FALSE(report);
    // The text given to RAISE arrives unchanged, and the kind is Storage, not Invalid: the
    // document was in order and the database refused it.
    EXPECT_EQ(report.error().message, "disk says no");
    EXPECT_EQ(report.error().kind, ErrorKind::Storage);
    EXPECT_EQ(target.stateJson(), before);
    // And the catalogue goes on: the next import without the fault is whole.
    auto next = target.service->importCatalogueText(withGroups(R"([{"name": "新组"}])"));
    ASSERT_TRUE(next) << next.error().message;
}

// The desktop's file dialogs as the service asks for them: each answers
// what the test put in and records what it was asked.
class AnsweringDialogs final : public FileDialogs {
public:
    // Stands for the path the user picked; left empty, it means the dialog was cancelled. Both
    // dialogs return it, so a test can export to a file and then import the same file without
    // changing it.
    std::string answer;
    std::vector<OpenDialogOptions> opened;
    std::vector<SaveDialogOptions> saved;

    Result<std::string> openFile(const OpenDialogOptions& options) override {
        opened.push_back(options);
        return answer;
    }
    Result<std::string> saveFile(const SaveDialogOptions& options) override {
        saved.push_back(options);
        return answer;
    }
};

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16] = {};
    // The local date as eight digits, such as 20250101, which fits the buffer with its terminator.
    // It has to be local time, since it is compared with the date in the proposed file name.
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

TEST_F(CatalogueTransferTest, TheBridgeExportsThroughTheSaveDialogAndImportsThroughTheOpenDialog) {
    Catalogue source(dir_ / "source");
    fillFixture(source);
    AnsweringDialogs dialogs;
    // Only the dialogs are supplied; the other places in the handle stay null, as these two
    // operations are tested without a window.
    source.service->attachShell(ShellHandle{nullptr, &dialogs, nullptr, nullptr, nullptr});

    // Cancelled: nothing written, an empty answer. The name proposed has
    // the day's date (either day, should the call cross midnight).
    const std::string dayBefore = today();
    EXPECT_EQ(source.call("ExportCatalogue", json::array()), "");
    const std::string dayAfter = today();
    ASSERT_EQ(dialogs.saved.size(), 1u);
    EXPECT_EQ(dialogs.saved[0].title, "导出目录");
    const std::string suggested = dialogs.saved[0].suggestedName;
    EXPECT_TRUE(suggested == "talvane-catalogue-" + dayBefore + ".json" ||
                suggested == "talvane-catalogue-" + dayAfter + ".json")
        << suggested;
    ASSERT_EQ(dialogs.saved[0].filters.size(), 2u);
    EXPECT_EQ(dialogs.saved[0].filters[0].patterns, "*.json");

    // Chosen: the file is written there, replacing what was there.
    const fs::path file = dir_ / "出口" / "catalogue.json";
    // The file is there beforehand with other content, so the export has to replace it. Any rest
    // of the old text would break the comparison with document() below.
    dir_.write("出口/catalogue.json", "old content that is longer than nothing");
    dialogs.answer = file.string();
    EXPECT_EQ(source.call("ExportCatalogue", json::array()), file.string());
    EXPECT_EQ(readFileText(file.string()).value_or(""), source.document());
    // Exactly one item in the folder: the export must not leave a temporary file beside the
    // result.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);

    // The open dialog brings it into another catalogue.
    Catalogue target(dir_ / "target");
    target.service->attachShell(ShellHandle{nullptr, &dialogs, nullptr, nullptr, nullptr});
    // `answer` still holds the exported file's path, which the open dialog now returns.
    const json report = target.call("ImportCatalogue", json::array());
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].title, "导入目录");
    EXPECT_TRUE(dialogs.opened[0].chooseFiles);
    EXPECT_EQ(report["file"], file.string());
    EXPECT_EQ(report["secrets"].size(), 1u);
    EXPECT_EQ(target.document(), source.document());

    // Cancelled: a report without a file, and nothing added.
    dialogs.answer.clear();
    const std::string before = target.stateJson();
    const json cancelled = target.call("ImportCatalogue", json::array());
    // A cancelled import answers with a default report, not an error, so the page receives the
    // same shape in both cases. Both sides are compared as parsed json.
    EXPECT_EQ(cancelled, json::parse(toJson(ImportReport{})));
    EXPECT_EQ(target.stateJson(), before);

    // A file that cannot be read, or written.
    dialogs.answer = (dir_ / "nowhere.json").string();
    // Goes to the dispatcher directly, because the helper call() would record the expected error
    // as a test failure.
    auto unreadable = target.dispatcher->call("ImportCatalogue", json::array());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message,
              "读取目录文件失败: open " + dialogs.answer + ": no such file or directory");
    dialogs.answer = (dir_ / "missing" / "out.json").string();
    auto unwritable = source.dispatcher->call("ExportCatalogue", json::array());
    ASSERT_FALSE(unwritable);
    // Only the start of the text is compared, up to the path; the reason after it is left open.
    EXPECT_TRUE(
        unwritable.error().message.starts_with("写入目录文件失败: create " + dialogs.answer))
        << unwritable.error().message;
    // The export reports the missing folder and does not create it.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(CatalogueTransferTest, WithoutDialogsBothOperationsFailAsThePickersDo) {
    Catalogue c(dir_ / "c");
    for (const char* method : {"ExportCatalogue", "ImportCatalogue"}) {
        // No shell has been attached to this service, so there are no dialogs to ask. Both
        // operations must report that as an error, which keeps it distinct from a cancelled dialog
        // and its empty answer.
        auto answer = c.dispatcher->call(method, json::array());
        ASSERT_FALSE(answer) << method;
        EXPECT_EQ(answer.error().message, "文件选择器尚未就绪") << method;
    }
}

TEST(CatalogueReportText, TellsTheGroupsTheTotalTheSecretsAndTheSchedulesLeftOut) {
    ImportReport report;
    // The flag says whether the import created the group: false gives the "merged into" line, true
    // the "new group" line. The total is the sum of the counts, here 2 + 1 = 3.
    report.groups = {{"开发", false, 2}, {"新组", true, 1}};
    report.secrets = {{4, "开发", "部署", "TOKEN"}};
    report.schedules = {{5, "新组", "备份", "daily"}};
    // The reason is given once for the whole report and appears in brackets on the schedule line,
    // ahead of the group, the entry and the schedule left out.
    report.schedulesReason = "无法使用 systemd 用户服务，定时运行未保存";
    EXPECT_EQ(importReportText(report),
              "合并到已有分组 开发：2 个入口\n"
              "新建分组 新组：1 个入口\n"
              "共导入 3 个入口\n"
              "需要设置密码值：开发/部署 — TOKEN\n"
              "未导入定时运行（无法使用 systemd 用户服务，定时运行未保存）：新组/备份 — daily\n");
}

}  // namespace
}  // namespace talvane
