// Runs of entries that take input, through the bridge's dispatcher: the
// optional second argument of ExecuteEntry, its errors, the values a run
// record keeps, secret parameters masked everywhere a run shows them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "execution/login_path.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "support/processes.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;

// Keeps name, output and error of each completed run in one string, so a single search covers all
// the text a notification is given. The mutex lets a notification arrive on another thread while a
// test reads the list.
struct RecordingNotifier final : CompletionNotifier {
    void start() override {}
    void shutdown() override {}
    void notifyCompletion(const std::string& name, const ExecutionResult& result) override {
        const std::lock_guard lock(mutex);
        notified.push_back(name + "|" + result.output + "|" + result.error);
    }
    std::mutex mutex;
    std::vector<std::string> notified;
};

class EntryInputTest : public ::testing::Test {
protected:
    // SHELL is replaced in the initializer list, before the cached path is reset and the service
    // created, so a path found under an earlier SHELL is not carried into these tests.
    EntryInputTest() : shell_("SHELL", "no-login-shell") {
        resetUserShellPathCacheForTesting();
        auto service = LauncherService::createAt((dir_ / "talvane.db").string());
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // failure is thrown; googletest reports it as a failure of the test.
        if (!service) throw std::runtime_error(service.error().message);
        service_ = std::move(*service);
        service_->attachShell(ShellHandle{&sink_, nullptr, nullptr, nullptr});
        service_->attachNotifier(&notifier_);
        dispatcher_ = std::make_unique<Dispatcher>(*service_);
    }

    // The answer as JSON, or {"error": text, "kind": kind}.
    // args: the call's arguments (a list, also of one).
    json call(const char* method, std::vector<json> args) {
        // A vector always converts to a JSON array, so even one argument that is itself an object
        // stays wrapped in a list.
        const auto answer = dispatcher_->call(method, json(std::move(args)));
        if (!answer) {
            return {{"error", answer.error().message},
                    {"kind", static_cast<int>(answer.error().kind)}};
        }
        return json::parse(*answer);
    }

    // Icon, working directory and terminal flag are left out, which saving accepts. Group 1 exists
    // in a new database.
    json entryInput(const std::string& script, const std::string& arguments, const json& parameters,
                    const json& environment = json::array()) {
        return {{"groupId", 1},           {"name", "带参数"},         {"scriptPath", script},
                {"arguments", arguments}, {"parameters", parameters}, {"environment", environment}};
    }

    // The service is given pointers to the sink and the notifier, so both are declared before it
    // and outlive it; the dispatcher, built from the service, goes first.
    testing::TempDir dir_;
    testing::ScopedEnv shell_;
    testing::RecordingSink sink_;
    RecordingNotifier notifier_;
    std::unique_ptr<LauncherService> service_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(EntryInputTest, ExecuteEntryTakesValuesAndAnswersTheirFaults) {
    // printf repeats its format for each argument, so the brackets show where one argument ends
    // and the next begins: "a b" must arrive as [a b], not as [a][b].
    const std::string script = dir_.write("echo.sh", "#!/bin/sh\nprintf '[%s]' \"$@\"\n").string();
    // `mode` has an empty default and is required, so leaving it out is an error, while `note`
    // falls back to its default. Only `mode` has a placeholder in the argument string; `note` is
    // passed as a further argument at the end.
    const json parameters = json::array({{{"name", "mode"},
                                          {"label", "模式"},
                                          {"kind", "choice"},
                                          {"defaultValue", ""},
                                          {"choices", {"fast", "slow"}},
                                          {"required", true}},
                                         {{"name", "note"},
                                          {"label", "备注"},
                                          {"kind", "text"},
                                          {"defaultValue", "无"},
                                          {"choices", json::array()},
                                          {"required", false}}});
    const json entry = call("CreateEntry", {entryInput(script, "-m {mode}", parameters)});
    ASSERT_FALSE(entry.contains("error")) << entry;
    EXPECT_EQ(entry.at("parameters").size(), 2u);
    const std::int64_t id = entry.at("id");

    const int invalid = static_cast<int>(ErrorKind::Invalid);
    // An object in `answer` is the expected error, a string the output of a successful run. A
    // missing second argument and a null one both mean that no values were given. For {"mode":
    // "slow"}, `-m {mode}` becomes -m and slow, and the default of `note` follows, giving
    // [-m][slow][无].
    const struct {
        json args;
        json answer;  // an error, or the run's output
    } cases[] = {
        {{id}, {{"error", "缺少必填参数：模式"}, {"kind", invalid}}},
        {{id, nullptr}, {{"error", "缺少必填参数：模式"}, {"kind", invalid}}},
        {{id, {{"mode", "medium"}}}, {{"error", "参数值不在选项中：模式"}, {"kind", invalid}}},
        {{id, {{"mode", "fast"}, {"speed", "1"}}},
         {{"error", "未知参数：speed"}, {"kind", invalid}}},
        {{id, {{"mode", 1}}},
         {{"error", "参数格式不正确: 第 2 个参数的字段 mode 必须是字符串"}, {"kind", invalid}}},
        {{id, json::array()},
         {{"error", "参数格式不正确: 第 2 个参数必须是对象"}, {"kind", invalid}}},
        {{id, json::object(), 3},
         {{"error", "参数格式不正确: 需要 2 个参数，收到 3 个"}, {"kind", invalid}}},
        {{id, {{"mode", "slow"}}}, "[-m][slow][无]"},
        {{id, {{"mode", "fast"}, {"note", "a b"}}}, "[-m][fast][a b]"},
    };
    for (const auto& c : cases) {
        // The loop goes on in the same database, so the two successful rows at the end are the
        // runs that the history below must hold.
        const json answer = call("ExecuteEntry", c.args.get<std::vector<json>>());
        if (c.answer.is_object()) {
            EXPECT_EQ(answer, c.answer) << c.args;
        } else {
            EXPECT_EQ(answer.at("status"), "success") << answer;
            EXPECT_EQ(answer.at("output"), c.answer) << c.args;
        }
    }
    // Only the two runs were counted and kept, each with its values.
    const json history = call("GetRunHistory", {id, 0});
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].at("parameters"), (json{{"mode", "fast"}, {"note", "a b"}}));
    // The record holds the values the run really used: `note` was not sent in the first run, and
    // its default is kept.
    EXPECT_EQ(history[1].at("parameters"), (json{{"mode", "slow"}, {"note", "无"}}));
    EXPECT_EQ(service_->catalog().getEntry(id)->clickCount, 2);
}

TEST_F(EntryInputTest, SecretParametersAreMaskedEverywhereARunShowsThem) {
    // The value is printed whole, split across two writes (and so, often,
    // two reads), on both streams, and in the exit text's place.
    const std::string script = dir_.write("leak.sh",
                                          "#!/bin/sh\n"
                                          "printf 'token=%s\\n' \"$TALVANE_PARAM_TOKEN\"\n"
                                          "printf 'half=%.5s' \"$TALVANE_PARAM_TOKEN\"; sleep 0.1\n"
                                          "printf '%s\\n' \"${TALVANE_PARAM_TOKEN#?????}\"\n"
                                          "echo \"err $TALVANE_PARAM_TOKEN\" >&2\n"
                                          "echo \"short:$TALVANE_PARAM_PIN args:$*\"\n"
                                          "exit 3\n")
                                   .string();
    // Both parameters are secret but differ in length, and only the token is required. The script
    // reads them from its environment; the expected output shows that neither is added to its
    // arguments.
    const json parameters = json::array({{{"name", "token"},
                                          {"label", "令牌"},
                                          {"kind", "secret"},
                                          {"defaultValue", ""},
                                          {"choices", json::array()},
                                          {"required", true}},
                                         {{"name", "pin"},
                                          {"label", "短"},
                                          {"kind", "secret"},
                                          {"defaultValue", ""},
                                          {"choices", json::array()},
                                          {"required", false}}});
    // A secret's placeholder in the arguments is refused when saving.
    EXPECT_EQ(call("CreateEntry", {entryInput(script, "x {token}", parameters)}).at("error"),
              "密码参数不能放在参数字符串中");
    // Here the placeholder is only part of an argument, so it is not replaced: saving succeeds,
    // and the script receives the literal text {pin}x, as the stdout check below shows.
    const json entry = call("CreateEntry", {entryInput(script, "{pin}x", parameters)});
    ASSERT_FALSE(entry.contains("error")) << entry;
    const std::int64_t id = entry.at("id");

    // The script first writes "tok-1" and, a tenth of a second later, "234567890". Neither piece
    // is the whole value, so masking has to work across the boundary between them.
    const std::string token = "tok-1234567890";
    const json result = call("ExecuteEntry", {id, {{"token", token}, {"pin", "123"}}});
    ASSERT_EQ(result.at("status"), "failed") << result;
    // The mask has six signs whatever the length of the value, so it does not show how long the
    // secret was.
    const std::string mask = "••••••";
    const std::string out = "token=" + mask + "\nhalf=" + mask + "\n";
    // The three-character pin appears unmasked in the output text, while the record further down
    // masks the values of both parameters.
    EXPECT_EQ(sink_.outputText(id, "stdout"), out + "short:123 args:{pin}x\n");
    EXPECT_EQ(sink_.outputText(id, "stderr"), "err " + mask + "\n");
    // Looks for the first eight characters, "tok-1234", and not for the whole token, so a value
    // that was only partly masked is caught too.
    EXPECT_EQ(result.at("output").get<std::string>().find(token.substr(0, 8)), std::string::npos);
    // The result's output holds stderr as well as stdout, so the masked error line must be in it.
    EXPECT_NE(result.at("output").get<std::string>().find("err " + mask), std::string::npos);

    const json history = call("GetRunHistory", {id, 1});
    ASSERT_EQ(history.size(), 1u);
    // Unlike the output text, the stored values are masked by the parameter's kind, so the short
    // pin is covered here.
    EXPECT_EQ(history[0].at("parameters"), (json{{"token", mask}, {"pin", mask}}));
    EXPECT_EQ(history[0].at("output"), result.at("output"));
    for (const auto& [name, data] : sink_.events()) {
        // The tail "-1234567890" is searched in the payload of each event, which also finds a
        // token whose beginning was cut off.
        EXPECT_EQ(data.find(token.substr(3)), std::string::npos) << data;
    }
    const std::lock_guard lock(notifier_.mutex);
    // One run gives one notification; the refused and the accepted save before it give none.
    ASSERT_EQ(notifier_.notified.size(), 1u);
    EXPECT_EQ(notifier_.notified[0].find(token.substr(3)), std::string::npos);
    EXPECT_NE(notifier_.notified[0].find(mask), std::string::npos);
}

TEST_F(EntryInputTest, SecretValuesWithoutAKeyringAreRefusedAndChangeNothing) {
    // The two lists have the same variable name and differ in its value and flags. Only the secret
    // one needs the keyring, which cannot be reached in this test.
    const json secret =
        json::array({{{"name", "KEY"}, {"value", "v4lue"}, {"secret", true}, {"valueSet", true}}});
    const json plain =
        json::array({{{"name", "KEY"}, {"value", "v"}, {"secret", false}, {"valueSet", false}}});
    // The kind is System and not Invalid: the input is well formed, and it is the storage for the
    // secret that fails.
    EXPECT_EQ(call("CreateEntry", {entryInput("/bin/true", "", json::array(), secret)}),
              (json{{"error", "无法访问系统密钥环，密码未保存"},
                    {"kind", static_cast<int>(ErrorKind::System)}}));
    const json entry = call("CreateEntry", {entryInput("/bin/true", "", json::array(), plain)});
    ASSERT_FALSE(entry.contains("error")) << entry;
    // The input said false, yet the answer says true: the flag follows from the stored value and
    // is not copied from the caller.
    EXPECT_EQ(entry.at("environment")[0].at("valueSet"), true);
    EXPECT_EQ(
        call("UpdateEntry", {entry.at("id"), entryInput("/bin/true", "", json::array(), secret)})
            .at("error"),
        "无法访问系统密钥环，密码未保存");
    // One entry in the state shows that the refused creation left nothing behind. Comparing the
    // whole entry with the answer from its creation shows that the refused update changed no
    // field, the plain value included.
    const json state = json::parse(service_->GetStateJson()->text);
    ASSERT_EQ(state.at("entries").size(), 1u);
    EXPECT_EQ(state.at("entries")[0], entry);
}

}  // namespace
}  // namespace talvane
