/*
 * Drives a Dispatcher over a real LauncherService, whose catalogue is a database in a temporary
 * folder, and checks the JSON or the error text that comes back. A call goes in by method name, by
 * numeric id or as raw message text; the arguments are a JSON array. The fixture builds the
 * service first and the dispatcher on it, and two helpers turn an answer into parsed JSON or an
 * error message. Tests then chain operations, feeding ids from one answer into the next call. Some
 * of them run /bin/sh for real, so they depend on its exit codes and output.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "service/dispatcher.h"
#include "service/json_codec.h"
#include "service/launcher_service.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;

// GoogleTest builds a new fixture object for each test, so ids, sort orders and history start
// afresh and no test sees another's entries.
class DispatcherTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so tests may use service and dispatcher without
    // checking them.
    void SetUp() override {
        auto created = LauncherService::createAt((dir / "talvane.db").string());
        ASSERT_TRUE(created) << created.error().message;
        service = std::move(*created);
        dispatcher = std::make_unique<Dispatcher>(*service);
    }

    // The check is not fatal: after a failed call the test goes on with a JSON null. Since a
    // method without a result also answers null, an is_null() check on its own proves nothing; the
    // EXPECT here is what tells the two apart.
    json callOk(const std::string& method, const json& args) {
        auto r = dispatcher->call(method, args);
        EXPECT_TRUE(r) << method << ": " << (r ? "" : r.error().message);
        return r ? json::parse(*r) : json();
    }

    // An unexpected success is reported with its answer and returned as "", so the caller's
    // comparison with an error text fails as well.
    std::string callError(const std::string& method, const json& args) {
        auto r = dispatcher->call(method, args);
        EXPECT_FALSE(r) << method << " unexpectedly answered " << (r ? *r : "");
        return r ? "" : r.error().message;
    }

    // The order matters: members are destroyed in reverse, so the dispatcher goes before the
    // service it refers to, and the service before the folder that holds its database.
    testing::TempDir dir;
    std::unique_ptr<LauncherService> service;
    std::unique_ptr<Dispatcher> dispatcher;
};

TEST(MethodIds, AreFnv1aOfTheQualifiedName) {
    // With no bytes to mix in, the hash is just FNV-1a's 32-bit start value.
    EXPECT_EQ(fnv1a32(""), 2166136261u);
    EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
    EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
    // The id covers the full qualified name, so renaming a method or its prefix changes the number
    // that callers must send.
    EXPECT_EQ(methodId("GetState"), fnv1a32("talvane.LauncherService.GetState"));
}

TEST_F(DispatcherTest, EveryOperationIsListedByNameAndId) {
    const char* names[] = {
        "GetState",        "CreateGroup",    "UpdateGroup",     "DeleteGroup",
        "ReorderGroups",   "CreateEntry",    "UpdateEntry",     "DeleteEntry",
        "MoveEntry",       "DuplicateEntry", "ReorderEntries",  "ExecuteEntry",
        "StopEntry",       "RevealEntry",    "SelectScript",    "SelectDirectory",
        "SelectIconImage", "GetRunHistory",  "ClearRunHistory", "GetLastRuns",
        "QuitApplication", "GetLiveRuns",    "ExportCatalogue", "ImportCatalogue",
        "CheckCommand"};
    // Three arguments must stay a wrong count for the methods listed; one that took three numbers
    // would run here instead of being refused.
    for (const char* name : names) {
        // A wrong argument count proves the method exists (an unknown one says so).
        auto r = dispatcher->callById(methodId(name), json::array({1, 2, 3}));
        ASSERT_FALSE(r) << name;
        // rfind with position 0 can match only at the start, so this is a "starts with" test. The
        // detail after the prefix is left open.
        EXPECT_EQ(r.error().message.rfind("参数格式不正确: ", 0), 0u) << name << r.error().message;
    }
    EXPECT_EQ(callError("close", json::array()), "未知的方法: close");
    EXPECT_EQ(callError("ServiceStartup", json::array()), "未知的方法: ServiceStartup");
}

TEST_F(DispatcherTest, CatalogueRoundTripThroughJson) {
    // The innermost braces are key and value, the next pair makes the object, and the outer pair
    // makes the argument list: [{"name": ..., "icon": ...}]. The name comes back without its
    // surrounding spaces.
    const json group = callOk("CreateGroup", {{{"name", " 新分组 "}, {"icon", "emoji:🚀"}}});
    EXPECT_EQ(group["name"], "新分组");
    // A fresh catalogue already holds three groups, so the new one lands at 3.
    EXPECT_EQ(group["sortOrder"], 3);
    const json entry = callOk("CreateEntry", {{{"groupId", group["id"]},
                                               {"name", "echo"},
                                               {"icon", ""},
                                               {"scriptPath", "echo"},
                                               {"workingDirectory", ""},
                                               {"arguments", "hi"},
                                               {"showTerminal", true}}});
    EXPECT_EQ(entry["showTerminal"], true);
    // An empty icon is replaced by a default name rather than stored as "".
    EXPECT_EQ(entry["icon"], "Terminal");
    const json moved = callOk("MoveEntry", {entry["id"], 1});
    EXPECT_EQ(moved["groupId"], 1);
    // json::array is spelled out for a single argument because braces around one json value can be
    // read as a copy of that value instead of a list of one.
    const json copy = callOk("DuplicateEntry", json::array({entry["id"]}));
    EXPECT_EQ(copy["name"], "echo 副本");
    EXPECT_EQ(copy["arguments"], "hi");
    EXPECT_TRUE(callOk("DeleteEntry", json::array({copy["id"]})).is_null());
    EXPECT_EQ(callError("DuplicateEntry", json::array({copy["id"]})), "入口不存在");
    EXPECT_TRUE(callOk("ReorderGroups", json::array({json::array({group["id"], 2})})).is_null());
    const json state = callOk("GetState", json::array());
    // The list given to ReorderGroups named only two of the four groups; the one named first now
    // leads.
    EXPECT_EQ(state["groups"][0]["id"], group["id"]);
    EXPECT_EQ(state["entries"].size(), 1u);
    EXPECT_TRUE(callOk("DeleteEntry", json::array({entry["id"]})).is_null());
    EXPECT_EQ(callError("DeleteEntry", json::array({entry["id"]})), "入口不存在");
}

TEST_F(DispatcherTest, BadArgumentsAreRefusedWithoutChange) {
    // The cases cover too many and too few arguments, wrong types, fractions where an id belongs,
    // and wrong types inside objects and lists. 18446744073709551615 is 2^64 - 1, which does not
    // fit a signed 64-bit id.
    const struct {
        const char* method;
        json args;
    } cases[] = {
        {"GetState", {1}},
        {"DeleteGroup", json::array()},
        {"DeleteGroup", {"1"}},
        {"DeleteGroup", {1.5}},
        {"DeleteGroup", json::array({json::object()})},
        {"DeleteGroup", {18446744073709551615ull}},
        {"CreateGroup", {"name"}},
        {"CreateGroup", {{{"name", 5}}}},
        {"CreateEntry", {{{"groupId", "1"}, {"name", "x"}, {"scriptPath", "ls"}}}},
        {"CreateEntry",
         {{{"groupId", 1}, {"name", "x"}, {"scriptPath", "ls"}, {"showTerminal", 1}}}},
        {"ReorderGroups", json::array({json::array({1, "2"})})},
        {"ReorderGroups", {"1,2"}},
        {"ReorderEntries", {1}},
        {"MoveEntry", {1, nullptr}},
        {"DuplicateEntry", {"1"}},
        {"GetRunHistory", json::array({1})},
        {"GetRunHistory", {1, "20"}},
        {"GetRunHistory", {"1", 20}},
        {"ClearRunHistory", json::array({1.5})},
        {"ClearRunHistory", json::array()},
    };
    for (const auto& c : cases) {
        const std::string message = callError(c.method, c.args);
        EXPECT_EQ(message.rfind("参数格式不正确: ", 0), 0u)
            << c.method << " " << c.args << " → " << message;
    }
    // The three initial groups and no entries: none of the refused calls took effect in part.
    const json state = callOk("GetState", json::array());
    EXPECT_EQ(state["groups"].size(), 3u);
    EXPECT_TRUE(state["entries"].empty());
}

TEST_F(DispatcherTest, MessagesFromThePageAndHostileInput) {
    auto r =
        dispatcher->callMessage(json{{"id", methodId("GetState")}, {"args", json::array()}}.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(*r)["groups"].size(), 3u);

    for (const std::string& message :
         {std::string("not json"), std::string("[1,2]"), std::string(R"({"args":[]})"),
          std::string(R"({"id":-1,"args":[]})"), std::string(R"({"id":"GetState"})"),
          std::string("{\"id\":1,\"args\":[\"\xff\xfe\"]}"), std::string(1 << 20, '['),
          std::string(R"({"id":99,"args":[]})")}) {
        auto bad = dispatcher->callMessage(message);
        // Only the refusal is checked, not its text. The cut to 40 characters keeps the message of
        // 1,048,576 brackets out of the test log.
        EXPECT_FALSE(bad) << message.substr(0, 40);
    }

    // Invalid UTF-8 in a name is stored with replacement characters, and a
    // huge name neither crashes nor corrupts the answer.
    const json group = callOk("CreateGroup", {{{"name", std::string("a\xff", 2)}}});
    // The single bad byte becomes one U+FFFD, and the "a" before it survives.
    EXPECT_EQ(group["name"], "a\uFFFD");
    const std::string huge(4 << 20, 'x');
    const json big = callOk("CreateGroup", {{{"name", huge}}});
    EXPECT_EQ(big["name"].get<std::string>().size(), huge.size());
}

TEST_F(DispatcherTest, DeeplyNestedMessagesAreRefusedNotFatal) {
    // The brackets balance, so the text is well-formed JSON and only its depth can earn this
    // particular message.
    const std::string deep =
        "{\"id\":1,\"args\":[" + std::string(100000, '[') + std::string(100000, ']') + "]}";
    auto r = dispatcher->callMessage(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "参数格式不正确: 嵌套层数过多");
    // Brackets inside strings do not count.
    EXPECT_FALSE(jsonNestingExceeds("[\"" + std::string(1000, '[') + "\"]", 64));
    // 65 open brackets pass a limit of 64 although none is closed, so the check counts depth
    // without needing valid JSON.
    EXPECT_TRUE(jsonNestingExceeds(std::string(65, '['), 64));
}

// The fixture never attaches a shell to the service, so there is nothing to show a picker or to
// close.
TEST_F(DispatcherTest, PickersAndQuittingFailBeforeTheApplicationExists) {
    for (const char* name : {"SelectScript", "SelectDirectory", "SelectIconImage"}) {
        EXPECT_EQ(callError(name, json::array()), "文件选择器尚未就绪") << name;
    }
    EXPECT_EQ(callError("QuitApplication", json::array()), "没有可关闭的窗口");
}

TEST_F(DispatcherTest, RunHistoryShapes) {
    const json entry = callOk("CreateEntry", {{{"groupId", 1},
                                               {"name", "hello"},
                                               {"icon", ""},
                                               {"scriptPath", "/bin/sh"},
                                               {"workingDirectory", ""},
                                               {"arguments", "-c 'echo hi; exit 4'"},
                                               {"showTerminal", false}}});
    const json result = callOk("ExecuteEntry", json::array({entry["id"]}));
    ASSERT_EQ(result["status"], "failed");
    const json second = callOk("ExecuteEntry", json::array({entry["id"]}));

    // Read at once after the answer: the record is there.
    const json history = callOk("GetRunHistory", {entry["id"], 0});
    ASSERT_TRUE(history.is_array());
    // A limit of 0 does not mean "no records": both runs come back.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_GT(history[0]["id"], history[1]["id"]);  // newest first
    EXPECT_EQ(history[0]["startedAt"], second["startedAt"]);
    std::vector<std::string> keys;
    // Parsed as ordered_json because plain json sorts its keys, which would hide the order in
    // which they were written.
    const auto ordered =
        nlohmann::ordered_json::parse(dispatcher->call("GetRunHistory", {entry["id"], 1}).value());
    for (const auto& [key, value] : ordered.at(0).items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "entryId", "entryName", "status", "exitCode",
                                              "error", "output", "startedAt", "endedAt",
                                              "durationMs", "parameters", "origin"}));
    // Newest first, so index 1 is the first run, the one held in `result`.
    const json& last = history[1];
    EXPECT_EQ(last["entryId"], entry["id"]);
    EXPECT_EQ(last["entryName"], "hello");
    EXPECT_EQ(last["status"], "failed");
    EXPECT_EQ(last["exitCode"], 4);
    EXPECT_EQ(last["error"], "exit status 4");
    // echo wrote "hi" and a newline; the record drops the newline at the end.
    EXPECT_EQ(last["output"], "hi");
    EXPECT_EQ(last["origin"], "window");
    EXPECT_EQ(last["startedAt"], result["startedAt"]);
    EXPECT_EQ(last["endedAt"], result["endedAt"]);
    EXPECT_EQ(last["durationMs"], result["durationMs"]);
    EXPECT_EQ(callOk("GetRunHistory", {entry["id"], 1}).size(), 1u);

    EXPECT_EQ(callError("GetRunHistory", {4242, 10}), "入口不存在");
    EXPECT_EQ(callError("ClearRunHistory", json::array({4242})), "入口不存在");
    EXPECT_TRUE(callOk("ClearRunHistory", json::array({entry["id"]})).is_null());
    EXPECT_TRUE(callOk("GetRunHistory", {entry["id"], 5}).empty());
    (void)callOk("ExecuteEntry", json::array({entry["id"]}));
    // Unlike 4242, id 0 is not refused as an unknown entry. The run just before gives this call a
    // record to remove.
    EXPECT_TRUE(callOk("ClearRunHistory", json::array({0})).is_null());
    EXPECT_TRUE(callOk("GetRunHistory", {entry["id"], 5}).empty());
}

// What a window that starts later learns of the runs before it: each
// entry's last run, as its result said.
TEST_F(DispatcherTest, LastRunsOutliveTheServiceThatRanThem) {
    const auto entryWith = [&](const char* name, const char* arguments) {
        return callOk("CreateEntry", {{{"groupId", 1},
                                       {"name", name},
                                       {"icon", ""},
                                       {"scriptPath", "/bin/sh"},
                                       {"workingDirectory", ""},
                                       {"arguments", arguments},
                                       {"showTerminal", false}}})["id"];
    };
    const json fails = entryWith("fails", "-c 'exit 4'");
    const json works = entryWith("works", "-c 'exit 0'");
    const json idle = entryWith("idle", "-c 'exit 0'");
    (void)callOk("ExecuteEntry", json::array({fails}));
    // `fails` runs twice and only the second result is kept, so the comparisons below would expose
    // an answer that reported the earlier run.
    const json failed = callOk("ExecuteEntry", json::array({fails}));
    const json succeeded = callOk("ExecuteEntry", json::array({works}));
    EXPECT_TRUE(callOk("GetLastRuns", json::array()).is_array());

    // The next start of the program, on the same catalogue.
    dispatcher.reset();
    // The first service is gone before the second opens the same file, so what GetLastRuns answers
    // must have come from disk, not from memory.
    service.reset();
    auto reopened = LauncherService::createAt((dir / "talvane.db").string());
    ASSERT_TRUE(reopened) << reopened.error().message;
    service = std::move(*reopened);
    dispatcher = std::make_unique<Dispatcher>(*service);

    const auto answer = dispatcher->call("GetLastRuns", json::array());
    ASSERT_TRUE(answer) << answer.error().message;
    const auto runs = nlohmann::ordered_json::parse(*answer);
    ASSERT_EQ(runs.size(), 2u) << runs.dump();  // `idle` never ran
    std::vector<std::string> keys;
    for (const auto& [key, value] : runs.at(0).items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"entryId", "status", "startedAt", "endedAt",
                                              "durationMs", "exitCode"}));
    // `fails` was both created and run before `works`, and is expected first.
    for (const auto& [run, result] : {std::pair{runs.at(0), failed}, {runs.at(1), succeeded}}) {
        EXPECT_EQ(run["entryId"], result["entryId"]);
        EXPECT_EQ(run["status"], result["status"]);
        EXPECT_EQ(run["startedAt"], result["startedAt"]);
        EXPECT_EQ(run["endedAt"], result["endedAt"]);
        EXPECT_EQ(run["durationMs"], result["durationMs"]);
        EXPECT_EQ(run["exitCode"], result["exitCode"]);
    }
    // The loop shows only that the two answers agree; these lines pin the actual values.
    EXPECT_EQ(runs.at(0)["status"], "failed");
    EXPECT_EQ(runs.at(0)["exitCode"], 4);
    EXPECT_NE(runs.at(0)["entryId"], idle);
    EXPECT_EQ(callError("GetLastRuns", json::array({1})).rfind("参数格式不正确: ", 0), 0u);
}

// The service reads the entry and records its click, with the run's start
// time, before the run; an entry it cannot read is answered as a failed run.
TEST_F(DispatcherTest, ExecuteEntryCountsTheClickAtTheStartAndAnswersAMissingEntry) {
    // A missing entry is no dispatcher error here: the call succeeds and the failure is told
    // inside the result, with -1 as the exit code since no program ran.
    const json missing = callOk("ExecuteEntry", json::array({4242}));
    EXPECT_EQ(missing["entryId"], 4242);
    EXPECT_EQ(missing["status"], "failed");
    EXPECT_EQ(missing["message"], "执行失败");
    EXPECT_EQ(missing["error"], "入口不存在");
    EXPECT_EQ(missing["exitCode"], -1);

    const json entry = callOk("CreateEntry", {{{"groupId", 1},
                                               {"name", "quick"},
                                               {"icon", ""},
                                               {"scriptPath", "/bin/sh"},
                                               {"workingDirectory", ""},
                                               {"arguments", "-c 'exit 0'"},
                                               {"showTerminal", false}}});
    const json result = callOk("ExecuteEntry", json::array({entry["id"]}));
    EXPECT_EQ(result["status"], "success");
    EXPECT_EQ(result["message"], "执行成功");
    const json state = callOk("GetState", json::array());
    // Without this flag the test would pass if the entry were absent from the state, as the checks
    // in the loop would never run.
    bool found = false;
    for (const json& e : state["entries"]) {
        if (e["id"] != entry["id"]) continue;
        found = true;
        EXPECT_EQ(e["clickCount"], 1);
        // The click carries the time the run started, not the time it ended.
        EXPECT_EQ(e["lastClickedAt"], result["startedAt"]);
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace talvane
