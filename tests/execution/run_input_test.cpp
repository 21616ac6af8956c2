// How a run's parameter values and environment variables reach the program:
// as whole argv words and environment values, never through a shell, on the
// background path and in a terminal's shell line alike.
#include "execution/run_input.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec_test_util.h"
#include "execution/command.h"
#include "execution/login_path.h"
#include "execution/output_pump.h"
#include "execution/process.h"
#include "execution/terminal.h"
#include "service/launcher_service.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using talvane::testing::readText;
using talvane::testing::ScopedEnv;
using talvane::testing::TempDir;
using List = std::vector<std::string>;

// Words separated by NUL bytes, as the probe script writes them.
List splitNul(const std::string& text) {
    List words;
    // start marks the word being read. A word is closed by its own NUL, so "a\0\0" gives "a" and
    // an empty word, and text after the last NUL is dropped.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\0') continue;
        words.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return words;
}

// A script that writes its arguments and the variables it is asked about
// (NUL-terminated) into files of the folder, and prints nothing.
std::string probeScript(const std::filesystem::path& dir) {
    // \\0 reaches printf as \0, so spaces and newlines inside a value can't be taken for
    // separators. ${TALVANE_PARAM_S-unset} prints "unset" when the variable is missing, which
    // tells a lost secret from an empty one. The folder's path stands in single quotes and must
    // hold none itself.
    const std::string base = dir.string();
    return "#!/bin/sh\n"
           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
           base +
           "/args'\n"
           "printf '%s\\0' \"$TALVANE_PARAM_V\" \"$TALVANE_PARAM_W\" \"$MY_VAR\" \"$PATH\" "
           "\"${TALVANE_PARAM_S-unset}\" > '" +
           base + "/env'\n";
}

// Runs `sh -c line` to its end.
void runShellLine(const std::string& line) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.argv = {"sh", "-c", line};
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child.has_value());
    pumpChildOutput(*child, {}, {}, PumpLimits{});
    child->wait();
}

// Long, yet with three copies in a terminal's one shell line below the
// kernel's limit for one argument (128 KiB).
const std::string kLong(30'000, 'x');

// Values no shell may see: quotes, substitutions, newlines, empty, long.
const std::string kHostile[] = {
    "plain",
    "two words",
    "it's \"quoted\"",
    "$(touch pwned)",
    "`touch pwned`",
    "$HOME ${PATH} \\ \\n",
    "line one\nline two\n",
    "",
    "; rm -rf pwned &",
    "{v}",
    "-x=--y",
    kLong,
};

class RunInputTest : public ::testing::Test {
protected:
    // The cache is cleared before the service exists, so a path found by an earlier test isn't
    // reused. A failure throws because gtest's ASSERT can't be used in a constructor.
    RunInputTest() : shell_("SHELL", "no-login-shell") {
        resetUserShellPathCacheForTesting();
        auto service = LauncherService::createAt((dir_ / "talvane.db").string());
        if (!service) throw std::runtime_error(service.error().message);
        service_ = std::move(*service);
    }

    // The test gives w no value, so its default "b" has to reach the program. MY_VAR must stay
    // first in environment, because setVariable finds it by position.
    Entry addProbe(const std::string& arguments) {
        EntryInput input;
        input.groupId = 1;
        input.name = "probe";
        input.scriptPath = dir_.write("probe.sh", probeScript(dir_.path())).string();
        input.workingDirectory = dir_.path().string();
        input.arguments = arguments;
        input.parameters = {{"v", "值", "text", "", {}, false},
                            {"w", "第二", "choice", "b", {"a", "b"}, false},
                            {"s", "密码", "secret", "", {}, false}};
        input.environment = {{"MY_VAR", "", false, true},
                             {"PATH", "/nowhere:/usr/bin:/bin", false, true}};
        return *service_->CreateEntry(input);
    }

    Entry setVariable(Entry entry, const std::string& value) {
        EntryInput input;
        // The entry's current fields are copied first, so that the update changes one variable and
        // doesn't send the others blank.
        copySameFields(entry, input);
        input.environment[0].value = value;
        return *service_->UpdateEntry(entry.id, input);
    }

    // Members are destroyed in reverse order, so the service goes before the folder that holds its
    // database.
    TempDir dir_;
    ScopedEnv shell_;
    std::unique_ptr<LauncherService> service_;
};

TEST_F(RunInputTest, HostileValuesReachTheProgramUnchangedInTheBackgroundAndInATerminal) {
    // Only a word that is exactly {v} is replaced, so {v}x stays as written. w has no placeholder
    // and its "b" is appended at the end, while the secret s stays out of the arguments and
    // arrives just as TALVANE_PARAM_S.
    Entry entry = addProbe("--first {v} '--mid dle' {v}x --last");
    for (const std::string& value : kHostile) {
        // Cut to 40 characters, since kLong would put 30,000 into a failure message.
        SCOPED_TRACE(value.substr(0, 40));
        entry = setVariable(entry, value);
        const ParameterValues given{{{"v", value}, {"s", "hidden-secret"}}};
        const List expectedArgs = {"--first", value, "--mid dle", "{v}x", "--last", "b"};
        // Same order as the second printf of the probe script: V, W, MY_VAR, PATH, S.
        const List expectedEnv = {value, "b", value, "/nowhere:/usr/bin:/bin", "hidden-secret"};

        // Background: the service's ExecuteEntry.
        auto result = service_->ExecuteEntryWith(entry.id, given);
        ASSERT_TRUE(result) << result.error().message;
        ASSERT_EQ(result->status, RunStatus::Success) << result->error;
        EXPECT_EQ(splitNul(readText((dir_ / "args").string())), expectedArgs);
        EXPECT_EQ(splitNul(readText((dir_ / "env").string())), expectedEnv);
        // Both files are removed so that the terminal half can't pass on what the background run
        // left behind.
        std::filesystem::remove(dir_ / "args");
        std::filesystem::remove(dir_ / "env");

        // Terminal: the same values in the line its /bin/sh runs.
        RunInput input;
        input.values = *chooseParameterValues(entry.parameters, given);
        input.environment = {{"MY_VAR", value}, {"PATH", "/nowhere:/usr/bin:/bin"}};
        auto command = prepareCommand(entry, input);
        ASSERT_TRUE(command) << command.error().message;
        auto variables = writeVariablesFile(*command);
        ASSERT_TRUE(variables) << variables.error().message;
        const std::string line = terminalCommandLine(*command, variables->path());
        // A command line is visible in the process list, so the secret has to travel in the
        // variables file. That file must be gone once the line has run, even though variables is
        // still alive.
        EXPECT_EQ(line.find("hidden-secret"), std::string::npos);
        runShellLine(line);
        EXPECT_FALSE(std::filesystem::exists(variables->path()));
        variables->release();
        EXPECT_EQ(splitNul(readText((dir_ / "args").string())), expectedArgs);
        EXPECT_EQ(splitNul(readText((dir_ / "env").string())), expectedEnv);
        std::filesystem::remove(dir_ / "args");
        std::filesystem::remove(dir_ / "env");
    }
    // Two of the values hold "touch pwned"; a shell that evaluated either in the entry's working
    // directory would have left this file.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST(RunInput, PlaceholdersAreWholeWordsAndTheRestIsAppendedInOrder) {
    const std::vector<Parameter> parameters = {{"a", "A", "text", "", {}, false},
                                               {"b", "B", "text", "", {}, false},
                                               {"c", "C", "secret", "", {}, false},
                                               {"d", "D", "file", "", {}, false}};
    const ParameterValues values{{{"a", "1 2"}, {"b", ""}, {"c", "pw"}, {"d", "/f"}}};
    // In the third case x{a} and {a}y stay literal, the quoted {d} is still a whole word and
    // becomes /f, and then the unused a and b follow in parameter order. "1 2" stays one word
    // despite its space. The secret c is in none of the results, not even among the appended
    // values.
    const struct {
        const char* arguments;
        List words;
    } cases[] = {
        {"", {"1 2", "", "/f"}},
        {"{b} x {a}", {"", "x", "1 2", "/f"}},
        {"x{a} {a}y \"{d}\"", {"x{a}", "{a}y", "/f", "1 2", ""}},
        {"{unknown} {a}", {"{unknown}", "1 2", "", "/f"}},
    };
    for (const auto& c : cases) {
        auto words = expandArguments(c.arguments, parameters, values);
        ASSERT_TRUE(words) << c.arguments;
        EXPECT_EQ(*words, c.words) << c.arguments;
    }
    EXPECT_FALSE(expandArguments("'open", parameters, values));
    // A secret is refused only where it would be replaced: {c} as a whole word is an error, while
    // x{c} is plain text and passes.
    EXPECT_EQ(checkSecretPlaceholders(parameters, "x {c}").error().message,
              "密码参数不能放在参数字符串中");
    EXPECT_TRUE(checkSecretPlaceholders(parameters, "x{c} {a}"));
    EXPECT_EQ(parameterVariableName("my_Value2"), "TALVANE_PARAM_MY_VALUE2");
}

TEST(RunInput, ValuesAreCheckedAgainstTheParameters) {
    // name is required but has a default, so leaving it out is accepted; mode is required without
    // one, so giving no values at all fails on it.
    const std::vector<Parameter> parameters = {
        {"name", "名字", "text", "默认", {}, true},
        {"mode", "模式", "choice", "", {"fast", "slow"}, true},
        {"note", "备注", "text", "", {}, false},
    };
    using Values = std::optional<ParameterValues>;
    const struct {
        Values given;
        std::string error;  // empty: accepted
        List values;
    } cases[] = {
        {Values{{{{"mode", "slow"}}}}, "", {"默认", "slow", ""}},
        {Values{{{{"mode", "fast"}, {"name", "x"}, {"note", "n"}}}}, "", {"x", "fast", "n"}},
        {std::nullopt, "缺少必填参数：模式", {}},
        {Values{{{{"mode", ""}}}}, "缺少必填参数：模式", {}},
        {Values{{{{"mode", "medium"}}}}, "参数值不在选项中：模式", {}},
        {Values{{{{"mode", "fast"}, {"extra", "1"}}}}, "未知参数：extra", {}},
    };
    for (const auto& c : cases) {
        const auto chosen = chooseParameterValues(parameters, c.given);
        if (!c.error.empty()) {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error().message, c.error);
            EXPECT_EQ(chosen.error().kind, ErrorKind::Invalid);
            continue;
        }
        ASSERT_TRUE(chosen) << chosen.error().message;
        List values;
        // Values come back in the order of the parameters, not as given: mode, name, note in the
        // second case yields x, fast, n.
        for (const auto& item : chosen->items) values.push_back(item.second);
        EXPECT_EQ(values, c.values);
    }
}

}  // namespace
}  // namespace talvane
