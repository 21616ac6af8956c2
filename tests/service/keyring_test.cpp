// Secret environment variables with the real Secret Service: the keyring on
// the test's private session bus (keyring_test_wrapper.sh), through the
// service, the headless driver and the libsecret store itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "execution/login_path.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "shell/dbus/secret_store_libsecret.h"
#include "support/processes.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;

// Stands in for a secret in recorded output. It has the same six bullets for "sk-live-0123456789"
// (18 characters) as for "tok-secret-1" (12), so the mask does not tell the length of the value.
const std::string kMask = "••••••";

// One environment record in the shape that both inputs and answers use, so a whole answer can be
// compared with it. In an answer a secret's value is "" and valueSet tells whether one is kept.
json variable(const std::string& name, const std::string& value, bool secret, bool valueSet) {
    return {{"name", name}, {"value", value}, {"secret", secret}, {"valueSet", valueSet}};
}

// The service and kept() work on the same store_ object, so a test can look into the keyring
// directly and compare that with what the service answers.
class KeyringTest : public ::testing::Test {
protected:
    // SHELL is replaced before the body runs, and the cached PATH is reset after that, so a result
    // cached under another shell is not carried into this test.
    KeyringTest() : shell_("SHELL", "no-login-shell") {
        resetUserShellPathCacheForTesting();
        auto service = LauncherService::createAt((dir_ / "talvane.db").string());
        // A constructor cannot use gtest's ASSERT macros, since they return from the function; an
        // exception makes the test fail before its body runs.
        if (!service) throw std::runtime_error(service.error().message);
        service_ = std::move(*service);
        service_->attachShell(ShellHandle{&sink_, nullptr, nullptr, &store_});
        dispatcher_ = std::make_unique<Dispatcher>(*service_);
        // One run shows the value twice: printf writes it to "seen" without a newline, so it can
        // be compared exactly, and echo sends it through the captured output, where it has to be
        // masked.
        script_ = dir_.write("show.sh",
                             "#!/bin/sh\n"
                             "printf '%s' \"$API_KEY\" > '" +
                                 (dir_ / "seen").string() +
                                 "'\n"
                                 "echo \"key=$API_KEY other=$OTHER\"\n")
                      .string();
    }

    // args: the call's arguments (a list, also of one).
    json call(const char* method, std::vector<json> args) {
        // A refusal becomes an object with only "error", so tests can look for that key or compare
        // the message. A call that answers nothing gives JSON null, which the delete tests compare
        // with nullptr.
        const auto answer = dispatcher_->call(method, json(std::move(args)));
        if (!answer) return {{"error", answer.error().message}};
        return json::parse(*answer);
    }

    // Group 1 can be the default because a new catalogue already has it: the tests use it without
    // a CreateGroup.
    json input(const json& environment, std::int64_t group = 1) {
        return {{"groupId", group},
                {"name", "密钥"},
                {"scriptPath", script_},
                {"environment", environment}};
    }

    // What the program saw in API_KEY on a run.
    std::string seen(std::int64_t id) {
        // ExecuteEntry answers once the run has ended, so the file is complete when it is read.
        // The script's ">" empties the file on each run, so an unset API_KEY reads as "" and not
        // as the value of the run before.
        const json result = call("ExecuteEntry", {id});
        EXPECT_EQ(result.value("status", ""), "success") << result;
        return testing::readText((dir_ / "seen").string());
    }

    // Empty when the keyring has nothing under this entry and name. A failed lookup returns empty
    // too, but has by then failed the test, so it cannot pass for a deleted secret.
    std::optional<std::string> kept(std::int64_t id, const std::string& name) {
        auto found = store_.lookup(id, name);
        EXPECT_TRUE(found) << found.error().message;
        return found ? *found : std::nullopt;
    }

    // The order matters: members are destroyed from the last to the first. The dispatcher goes
    // before the service it refers to, and the service before the store and the sink it has
    // pointers to.
    testing::TempDir dir_;
    testing::ScopedEnv shell_;
    testing::RecordingSink sink_;
    SecretStoreLibsecret store_;
    std::unique_ptr<LauncherService> service_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::string script_;
};

TEST_F(KeyringTest, SecretValuesLiveInTheKeyringAndAreMaskedInRuns) {
    const std::string value = "sk-live-0123456789";
    // Both variables are sent with valueSet false and come back with true: the answer's flag tells
    // what is kept now and is not an echo of the input.
    const json entry =
        call("CreateEntry", {input(json::array({variable("API_KEY", value, true, false),
                                                variable("OTHER", "plain", false, false)}))});
    ASSERT_FALSE(entry.contains("error")) << entry;
    const std::int64_t id = entry.at("id");
    EXPECT_EQ(entry.at("environment"), json::array({variable("API_KEY", "", true, true),
                                                    variable("OTHER", "plain", false, true)}));
    EXPECT_EQ(kept(id, "API_KEY"), value);
    // Neither the state nor the catalogue file holds it.
    EXPECT_EQ(service_->GetStateJson()->text.find(value), std::string::npos);
    // SQLite can hold committed rows in the -wal file until a checkpoint, so looking at the main
    // file alone could miss the value.
    for (const char* file : {"talvane.db", "talvane.db-wal"}) {
        EXPECT_EQ(testing::readText((dir_ / file).string()).find(value), std::string::npos);
    }

    // The program gets the value; what it prints of it is masked.
    EXPECT_EQ(seen(id), value);
    EXPECT_EQ(sink_.outputText(id, "stdout"), "key=" + kMask + " other=plain\n");
    const json history = call("GetRunHistory", {id, 1});
    // The history has the output without the final newline that the emitted event still carries.
    EXPECT_EQ(history[0].at("output"), "key=" + kMask + " other=plain");
    EXPECT_EQ(history[0].at("parameters"), json::object());

    // Saved again: "" with valueSet keeps the value, a new one replaces it.
    json kept1 =
        call("UpdateEntry", {id, input(json::array({variable("API_KEY", "", true, true)}))});
    EXPECT_EQ(kept1.at("environment")[0].at("valueSet"), true);
    // The run proves that the value was kept: the input held only "", and valueSet alone would not
    // show which value is stored.
    EXPECT_EQ(seen(id), value);
    call("UpdateEntry", {id, input(json::array({variable("API_KEY", "new-value", true, true)}))});
    EXPECT_EQ(seen(id), "new-value");
    // Renamed: the old name's value is dropped, the new name has none.
    json renamed =
        call("UpdateEntry", {id, input(json::array({variable("API_KEY2", "", true, true)}))});
    // The input claimed valueSet true, but secrets are kept by entry and name, and there is none
    // under API_KEY2, so the answer corrects the flag.
    EXPECT_EQ(renamed.at("environment")[0].at("valueSet"), false);
    EXPECT_EQ(kept(id, "API_KEY"), std::nullopt);
    EXPECT_EQ(kept(id, "API_KEY2"), std::nullopt);
    // Set, then turned into a plain variable: the keyring forgets it.
    call("UpdateEntry", {id, input(json::array({variable("API_KEY", "again-1", true, true)}))});
    EXPECT_EQ(kept(id, "API_KEY"), "again-1");
    json plain =
        call("UpdateEntry", {id, input(json::array({variable("API_KEY", "p", false, true)}))});
    EXPECT_EQ(plain.at("environment")[0], variable("API_KEY", "p", false, true));
    EXPECT_EQ(kept(id, "API_KEY"), std::nullopt);
    EXPECT_EQ(seen(id), "p");
    // Set, then removed with valueSet false: unset, and the run gets "".
    call("UpdateEntry", {id, input(json::array({variable("API_KEY", "again-2", true, true)}))});
    // This differs from the save that keeps the value only in the flag: "" with true means
    // unchanged, "" with false means forget it.
    call("UpdateEntry", {id, input(json::array({variable("API_KEY", "", true, false)}))});
    EXPECT_EQ(kept(id, "API_KEY"), std::nullopt);
    EXPECT_EQ(seen(id), "");
}

TEST_F(KeyringTest, DeletingAnEntryOrItsGroupDeletesItsSecrets) {
    // The outer braces are the argument list, the next pair is the one object in it.
    const json group = call("CreateGroup", {{{"name", "组"}, {"icon", ""}}});
    const json a =
        call("CreateEntry", {input(json::array({variable("API_KEY", "value-a", true, true)}))});
    const json b =
        call("CreateEntry",
             {input(json::array({variable("API_KEY", "value-b", true, true)}), group.at("id"))});
    ASSERT_EQ(kept(a.at("id"), "API_KEY"), "value-a");
    ASSERT_EQ(kept(b.at("id"), "API_KEY"), "value-b");
    EXPECT_EQ(call("DeleteEntry", {a.at("id")}), nullptr);
    EXPECT_EQ(kept(a.at("id"), "API_KEY"), std::nullopt);
    // The second entry is in another group and uses the same variable name, so this shows that the
    // deletion goes by entry and not by name.
    EXPECT_EQ(kept(b.at("id"), "API_KEY"), "value-b");
    // No DeleteEntry is called for the second entry: removing its group has to find and drop its
    // secret.
    EXPECT_EQ(call("DeleteGroup", {group.at("id")}), nullptr);
    EXPECT_EQ(kept(b.at("id"), "API_KEY"), std::nullopt);
}

// The headless driver keeps secrets in the keyring too; with no Secret
// Service to answer, saving one fails with the text and changes nothing.
TEST(KeyringHeadless, SavesWithTheKeyringAndRefusesWithoutOne) {
    const char* binDir = std::getenv("TALVANE_TEST_BIN_DIR");
    const std::string driver = std::string(binDir ? binDir : ".") + "/src/tools/talvane-headless";
    // Runs the driver once with the three calls as its input and returns the answers by id. An
    // empty bus leaves the inherited address, and so the test's keyring, in place.
    const auto run = [&](const std::string& dataDir, const std::string& bus,
                         const std::string& in) {
        int toChild[2], fromChild[2];
        // Close-on-exec keeps the driver from inheriting the write end of its own input, which
        // would hold that input open for ever. dup2 clears the flag on the copies at 0 and 1.
        EXPECT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::setenv("TALVANE_DATA_DIR", dataDir.c_str(), 1);
            ::setenv("SHELL", "no-login-shell", 1);
            if (!bus.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
            ::unsetenv("DISPLAY");
            ::execl(driver.c_str(), driver.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // Written whole before anything is read, so the text has to fit in the pipe; three short
        // lines do.
        EXPECT_EQ(::write(toChild[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
        // The answers by call id (they come in the order the calls end).
        // Input stays open until every call is answered: its end would stop
        // the run.
        std::vector<json> answers(3);
        std::size_t answered = 0;
        std::string out;
        char buffer[4096];
        // The count is tested first, so there is no blocking read after the third answer. If the
        // driver ends early, read gives 0 and the slots still open stay null.
        for (ssize_t n;
             answered < answers.size() && (n = ::read(fromChild[0], buffer, sizeof buffer)) > 0;) {
            out.append(buffer, n);
            // A read can end in the middle of a line: only text up to a newline is parsed, the
            // rest waits in out for the next read.
            for (std::size_t nl; (nl = out.find('\n')) != std::string::npos; out.erase(0, nl + 1)) {
                const json line = json::parse(out.substr(0, nl));
                // Lines without a numeric id answer no call and are passed over. Id 1 goes to slot
                // 0; an id above 3 makes at() throw.
                if (line.contains("id") && line.at("id").is_number()) {
                    answers.at(line.at("id").get<std::size_t>() - 1) = line;
                    ++answered;
                }
            }
        }
        ::close(toChild[1]);
        // Reads on to the end of the output, so that the driver is not stopped by a closed or full
        // pipe while it shuts down.
        while (::read(fromChild[0], buffer, sizeof buffer) > 0) {
        }
        ::close(fromChild[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A driver that could not be started leaves with 127 and fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return answers;
    };
    testing::TempDir dir;
    // Prints the parameter both as the first argument and from its environment variable, so the
    // output shows that it arrives by both ways.
    const std::string script =
        dir.write("p.sh", "#!/bin/sh\necho \"$1 $TALVANE_PARAM_WHO $TOKEN\"\n").string();
    const json create = {{"id", 1},
                         {"method", "CreateEntry"},
                         {"args",
                          {{{"groupId", 1},
                            {"name", "问候"},
                            {"scriptPath", script},
                            {"parameters",
                             {{{"name", "who"},
                               {"label", "谁"},
                               {"kind", "text"},
                               {"defaultValue", ""},
                               {"choices", json::array()},
                               {"required", true}}}},
                            {"environment", {variable("TOKEN", "tok-secret-1", true, true)}}}}}};
    // Counts on the first entry of an empty data folder getting id 1; each run therefore has a
    // folder of its own.
    const json execute = {{"id", 2}, {"method", "ExecuteEntry"}, {"args", {1, {{"who", "世界"}}}}};
    const json state = {{"id", 3}, {"method", "GetState"}, {"args", json::array()}};
    // dump() without an indent writes no line breaks and escapes those inside strings, so each
    // call is exactly one line.
    const std::string calls = create.dump() + "\n" + execute.dump() + "\n" + state.dump() + "\n";

    const auto answers = run((dir / "with").string(), "", calls);
    EXPECT_EQ(answers[0].at("result").at("environment")[0], variable("TOKEN", "", true, true));
    EXPECT_EQ(answers[1].at("result").at("output"), "世界 世界 " + kMask) << answers[1];

    // The bus address names a socket that does not exist, so connecting to the Secret Service
    // fails.
    const auto refused =
        run((dir / "without").string(), "unix:path=" + (dir / "no-bus").string(), calls);
    EXPECT_EQ(refused[0].at("error"), "无法访问系统密钥环，密码未保存");
    EXPECT_EQ(refused[0].at("errorKind"), "system");
    // A run that cannot start is still a result, with its error inside, while the refused save is
    // an error of the call. The missing entry 1 and the empty list show that no half-saved entry
    // was left.
    EXPECT_EQ(refused[1].at("result").at("error"), "入口不存在");
    EXPECT_EQ(refused[2].at("result").at("entries"), json::array());
}

}  // namespace
}  // namespace talvane
