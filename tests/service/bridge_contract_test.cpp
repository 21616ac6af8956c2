// The service's side of the bridge against the contract both sides share
// (src/service/bridge_contract.json): the dispatcher's methods and their
// arguments, the wire names, the event names.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "execution/execution_events.h"
#include "execution/execution_records.h"
#include "service/bridge_names.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;

// Reads the shared contract from the source tree and holds the C++ side against it: the
// dispatcher's method table, the bridge constants, the event names and the error answers. Each
// test parses the file afresh, so nothing is carried from one to the next. A missing or malformed
// file makes json::parse throw, which fails the test that asked for it. Two tests also start a
// real service in a temporary folder, because the method table and the error texts have to come
// from a live dispatcher.
json readContract() {
    std::ifstream in(std::string(TALVANE_SOURCE_DIR) + "/src/service/bridge_contract.json");
    return json::parse(in);
}

// The contract's argument kinds as the dispatcher names the C++ types.
std::string cppKind(const std::string& contractKind) {
    static const std::map<std::string, std::string> kinds{{"id", "integer"},
                                                          {"integer", "integer"},
                                                          {"ids", "integer list"},
                                                          {"GroupInput", "GroupInput"},
                                                          {"EntryInput", "EntryInput"},
                                                          {"ParameterValues?", "ParameterValues?"},
                                                          {"string", "string"},
                                                          {"string?", "string?"}};
    const auto it = kinds.find(contractKind);
    // A kind missing from the table comes back as text no dispatcher kind equals, so the method
    // comparison fails and prints the unknown kind instead of throwing here. "id" and "integer"
    // both map to "integer", so that comparison cannot tell them apart.
    return it == kinds.end() ? "unknown kind " + contractKind : it->second;
}

TEST(BridgeContract, DispatcherHasExactlyTheContractsMethodsWithTheirArguments) {
    const json contract = readContract();
    std::map<std::string, std::vector<std::string>> expected;
    for (const json& method : contract.at("methods")) {
        std::vector<std::string> kinds;
        for (const json& kind : method.at("args"))
            kinds.push_back(cppKind(kind.get<std::string>()));
        expected[method.at("name").get<std::string>()] = kinds;
    }

    testing::TempDir dir;
    auto service = LauncherService::createAt((dir / "talvane.db").string());
    ASSERT_TRUE(service) << service.error().message;
    const Dispatcher dispatcher(**service);
    std::map<std::string, std::vector<std::string>> actual;
    for (const auto& method : dispatcher.methods()) actual[method.name] = method.argumentKinds;

    // Comparing whole maps catches a difference in either direction: a method only in the
    // contract, one only in the dispatcher, or arguments in another order.
    EXPECT_EQ(actual, expected);
    // Every method is reachable by the id the page computes from its name.
    for (const auto& [name, kinds] : expected) {
        // The call is meant to fail, only not as an unknown method. Three strings do not suit the
        // methods' signatures: CheckCommand, for one, takes two. A method whose signature is three
        // strings would really run here and trip the ASSERT_FALSE.
        const auto answer = dispatcher.callById(methodId(name), json::array({"x", "y", "z"}));
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error().message.find("未知的方法"), std::string::npos) << name;
    }
}

TEST(BridgeContract, WireAndEventNamesAreTheContracts) {
    const json contract = readContract();
    const json& transport = contract.at("transport");
    EXPECT_EQ(transport.at("handlerName"), std::string(bridge::kHandlerName));
    EXPECT_EQ(transport.at("methodIdPrefix"), std::string(bridge::kMethodIdPrefix));
    EXPECT_EQ(transport.at("dispatchFunction"), std::string(bridge::kDispatchFunction));
    EXPECT_EQ(transport.at("logTextLimit"), bridge::kLogTextLimit);

    // The service's own lines the page shows as a run's state.
    const json& lines = contract.at("systemLines");
    EXPECT_EQ(lines.at("stopNotice"), std::string(kStopNoticeText));
    EXPECT_EQ(lines.at("terminalNotice"), std::string(kTerminalNoticeText));
    EXPECT_EQ(stopNoticeEvent(1).stream, "system");
    EXPECT_EQ(terminalNoticeEvent(1, "n").stream, "system");

    std::vector<std::string> events;
    // nlohmann::json keeps object keys sorted whatever their order in the file, so the list below
    // has to be in alphabetical order of the names' values. A new event goes in at its sorted
    // place, not at the end.
    for (const auto& [name, payload] : contract.at("events").items()) events.push_back(name);
    // The contract's keys come sorted.
    EXPECT_EQ(events, (std::vector<std::string>{std::string(bridge::kConfirmQuitEvent),
                                                std::string(bridge::kOpenPaletteEvent),
                                                std::string(bridge::kShowLastRunEvent),
                                                kExecutionLogEvent, kExecutionOpenLogEvent}));
}

TEST(BridgeContract, ErrorAnswersCarryTheContractsKindNames) {
    const json answers = readContract().at("answers");
    EXPECT_EQ(answers.at("objectAnswerFlag"), std::string(bridge::kObjectAnswerFlag));
    EXPECT_EQ(answers.at("resultKey"), std::string(bridge::kResultKey));
    EXPECT_EQ(answers.at("errorKey"), std::string(bridge::kErrorKey));
    EXPECT_EQ(answers.at("errorKindKey"), std::string(bridge::kErrorKindKey));
    std::vector<std::string> kinds;
    for (const ErrorKind kind : bridge::kErrorKinds) {
        kinds.emplace_back(bridge::errorKindName(kind));
    }
    // JSON arrays compare element by element, so the order of kErrorKinds has to match the
    // contract's list as well as its names.
    EXPECT_EQ(json(kinds), answers.at("errorKinds"));

    // A failure of the real service, answered as the bridge answers it: the
    // text exactly as before, the kind beside it.
    testing::TempDir dir;
    auto service = LauncherService::createAt((dir / "talvane.db").string());
    ASSERT_TRUE(service) << service.error().message;
    const Dispatcher dispatcher(**service);
    // Braces build json by shape. {4242} becomes the array [4242], while a list made up of pairs
    // that start with a string becomes an object, so the CreateGroup arguments are an array
    // holding one object.
    const struct {
        const char* method;
        json args;
        json answer;
    } cases[] = {
        {"DeleteEntry", {4242}, {{"error", "入口不存在"}, {"errorKind", "notFound"}}},
        {"CreateGroup",
         {{{"name", " "}, {"icon", ""}}},
         {{"error", "分组名称不能为空"}, {"errorKind", "invalid"}}},
        {"DeleteGroup",
         {"x"},
         {{"error", "参数格式不正确: 第 1 个参数必须是整数"}, {"errorKind", "invalid"}}},
        {"SelectScript", json::array(), {{"error", "文件选择器尚未就绪"}, {"errorKind", "system"}}},
        {"Nope", json::array(), {{"error", "未知的方法: Nope"}, {"errorKind", "notFound"}}},
    };
    for (const auto& c : cases) {
        const auto result = dispatcher.call(c.method, c.args);
        ASSERT_FALSE(result) << c.method;
        // errorAnswerMembers gives the members without their braces, which are added here to make
        // the text parse. Comparing parsed objects leaves the order of the members free.
        EXPECT_EQ(json::parse("{" + bridge::errorAnswerMembers(result.error()) + "}"), c.answer)
            << c.method;
    }
}

}  // namespace
}  // namespace talvane
