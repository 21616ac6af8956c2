// The service's side of the bridge against the contract both sides share
// (src/service/bridge_contract.json): the dispatcher's methods and their
// arguments, the wire names, the event names.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "execution/execution_records.h"
#include "service/bridge_names.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;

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
                                                          {"EntryInput", "EntryInput"}};
    const auto it = kinds.find(contractKind);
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

    EXPECT_EQ(actual, expected);
    // Every method is reachable by the id the page computes from its name.
    for (const auto& [name, kinds] : expected) {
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

    std::vector<std::string> events;
    for (const auto& [name, payload] : contract.at("events").items()) events.push_back(name);
    EXPECT_EQ(events, (std::vector<std::string>{kExecutionLogEvent, kExecutionOpenLogEvent}));
}

}  // namespace
}  // namespace talvane
