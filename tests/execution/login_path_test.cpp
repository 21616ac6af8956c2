#include "execution/login_path.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exec_test_util.h"
#include "execution/command.h"
#include "execution/file_paths.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using talvane::testing::readText;
using talvane::testing::ScopedEnv;
using talvane::testing::TempDir;
using List = std::vector<std::string>;

// A fake login shell: runs `prelude`, then the probe command with PATH set to
// `path`, then `epilogue`. It records its arguments, session and environment.
std::string fakeShell(const TempDir& dir, const std::string& name, const std::string& prelude,
                      const std::string& path, const std::string& epilogue = "") {
    const std::string record = (dir.path() / (name + ".record")).string();
    return dir
        .write(name,
               "#!/bin/sh\n"
               "printf '%s|' \"$1\" \"$2\" \"$3\" \"$4\" >> '" +
                   record +
                   "'\n"
                   "echo \" $$ $(cut -d' ' -f6 /proc/$$/stat) $TALVANE_PROBE\" >> '" +
                   record + "'\n" + prelude + "\nPATH='" + path + "'\neval \"$4\"\n" + epilogue +
                   "\n",
               0755)
        .string();
}

TEST(LoginPath, ReadsThePathBetweenTheMarkers) {
    TempDir dir;
    const List env = {"TALVANE_PROBE=yes", "PATH=/usr/bin:/bin"};
    struct Case {
        std::string prelude;
        std::string path;
        std::string epilogue;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"echo 'Welcome!'; echo warning >&2", "/login/bin:/usr/bin", "", "/login/bin:/usr/bin"},
        {"printf 'x__TALVANE_PATH_START__/early__TALVANE_PATH_END__\\n'", "/late:/bin", "",
         "/late:/bin"},
        {"printf '__TALVANE_PATH_START__'", "/second", "", "/second"},
        {"", "  /spaced:/bin \t", "", "/spaced:/bin"},
        {"", "/login/bin", "exit 3", ""},
        {"", "/login/bin", "kill -TERM $$", ""},
        {"printf '__TALVANE_PATH_START__/x'; exit 0", "/unused", "", ""},
        {"echo no markers; exit 0", "/unused", "", ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "shell" + std::to_string(index++);
        const std::string shell = fakeShell(dir, name, c.prelude, c.path, c.epilogue);
        EXPECT_EQ(queryUserShellPath(shell, env), c.answer) << c.prelude << " / " << c.epilogue;
    }

    // How the shell was asked: login, interactive, the probe command, a
    // session of its own, the given environment.
    std::string record = readText((dir.path() / "shell0.record").string());
    const std::string args =
        "-l|-i|-c|printf '__TALVANE_PATH_START__%s__TALVANE_PATH_END__' \"$PATH\"|";
    ASSERT_TRUE(record.starts_with(args)) << record;
    std::istringstream rest(record.substr(args.size()));
    std::string pid, session, probe;
    rest >> pid >> session >> probe;
    EXPECT_EQ(pid, session);
    EXPECT_EQ(probe, "yes");
}

TEST(LoginPath, UnusableShellsAreNotStarted) {
    TempDir dir;
    const std::string shell = fakeShell(dir, "shell", "", "/x");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(queryUserShellPath("shell", {}), "");    // a bare name
    EXPECT_EQ(queryUserShellPath("./shell", {}), "");  // relative
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "shell.record"));
    EXPECT_EQ(queryUserShellPath("", {}), "");
    EXPECT_EQ(queryUserShellPath(dir.path().string(), {}), "");
    EXPECT_EQ(queryUserShellPath((dir.path() / "missing").string(), {}), "");
}

TEST(LoginPath, AShellThatNeverExitsIsKilledWithItsGroup) {
    TempDir dir;
    // The shell starts a child in its group, writes the child's pid as its
    // start marker and never exits. Only a time limit that ran out after the
    // marker shows the group kill; a shell that a loaded machine started too
    // late for that is asked again with twice the limit.
    for (std::chrono::milliseconds limit{500};; limit *= 2) {
        const std::string name = "hang" + std::to_string(limit.count());
        const std::string pidFile = (dir.path() / (name + ".pid")).string();
        const std::string shell = fakeShell(
            dir, name,
            "trap '' TERM HUP; sleep 300 & echo $! > '" + pidFile + "'; while :; do sleep 1; done",
            "/x");
        EXPECT_EQ(queryUserShellPath(shell, {"PATH=/usr/bin:/bin"}, limit), "");
        // The shell has been killed and reaped: the marker is complete or
        // was never written.
        const std::string marker = readText(pidFile);
        if (marker.empty()) {
            ASSERT_LT(limit, std::chrono::seconds(30)) << "the shell never reached its marker";
            continue;
        }
        const std::string record = readText((dir.path() / (name + ".record")).string());
        pid_t shellPid = 0;
        std::istringstream(record.substr(record.rfind('|') + 1)) >> shellPid;
        ASSERT_GT(shellPid, 0);
        const pid_t sleeper = std::stoi(marker);
        ASSERT_GT(sleeper, 0);
        EXPECT_TRUE(talvane::testing::processGone(shellPid));
        EXPECT_TRUE(
            talvane::testing::waitUntil([&] { return talvane::testing::processGone(sleeper); }));
        return;
    }
}

TEST(LoginPath, EnvironmentWithValue) {
    const std::vector<std::pair<List, List>> cases = {
        {{}, {"PATH=/v"}},
        {{"A=1"}, {"A=1", "PATH=/v"}},
        {{"PATH=/a", "B=2", "PATH=/b"}, {"PATH=/v", "B=2"}},
        {{"A=1", "PATH=", "C=3"}, {"A=1", "PATH=/v", "C=3"}},
        {{"PATHX=1", "path=2", "PATH"}, {"PATHX=1", "path=2", "PATH", "PATH=/v"}},
    };
    for (const auto& [input, output] : cases) {
        EXPECT_EQ(environmentWithValue(input, "PATH", "/v"), output);
    }
}

TEST(LoginPath, TheCacheIsFilledOnceAndReachesOnlyTheChild) {
    TempDir dir;
    const std::string shell = fakeShell(dir, "login", "sleep 0.2", "/login/bin:/bin");
    const ScopedEnv shellVar("SHELL", shell.c_str());
    const ScopedEnv pathVar("PATH", "/usr/bin:/bin");
    resetUserShellPathCacheForTesting();

    std::vector<std::string> answers(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([&answers, i] { answers[i] = userShellPath(); });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& answer : answers) EXPECT_EQ(answer, "/login/bin:/bin");
    const std::string record = readText((dir.path() / "login.record").string());
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;

    Entry entry;
    entry.scriptPath = "/bin/true";
    const auto command = prepareCommand(entry);
    ASSERT_TRUE(command.has_value());
    ASSERT_TRUE(command->environment.has_value());
    const List& env = *command->environment;
    EXPECT_EQ(std::count(env.begin(), env.end(), "PATH=/login/bin:/bin"), 1);
    EXPECT_EQ(std::count_if(env.begin(), env.end(),
                            [](const std::string& item) { return item.starts_with("PATH="); }),
              1);
    EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:/bin");

    // Without a value the command keeps this program's environment.
    const ScopedEnv bare("SHELL", "zsh");
    resetUserShellPathCacheForTesting();
    const auto plain = prepareCommand(entry);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->environment.has_value());
    resetUserShellPathCacheForTesting();
}

// A real login shell (bash) whose start-up file puts ~/bin first on PATH. A
// bare name not on this program's PATH is looked for on the login PATH, then
// on the system's default path; a name on this program's PATH resolves as
// before.
TEST(LoginPath, BareNamesFallBackToTheLoginPathThenTheSystemPath) {
    TempDir dir;
    const std::string home = (dir.path() / "home").string();
    dir.write("home/.bash_profile", "PATH=\"$HOME/bin:$PATH\"\n");
    const std::string tool = dir.write("home/bin/mytool", "#!/bin/sh\necho login\n", 0755);
    const std::string python = dir.write("home/bin/python3", "#!/bin/sh\n", 0755);
    dir.write("home/bin/both", "#!/bin/sh\n", 0755);
    const std::string own = dir.write("own/both", "#!/bin/sh\n", 0755);
    const std::string script = dir.write("job.py", "print('no first line')\n");
    const ScopedEnv homeVar("HOME", home.c_str());
    const ScopedEnv shellVar("SHELL", "/bin/bash");
    const ScopedEnv pathVar("PATH", (dir.path() / "own").string().c_str());
    resetUserShellPathCacheForTesting();
    ASSERT_TRUE(userShellPath().starts_with(home + "/bin:")) << userShellPath();

    struct Case {
        std::string path;
        std::string program;  // empty: not found
    };
    const Case cases[] = {
        {"mytool", tool},  // only on the login PATH
        {script, python},  // its interpreter only on the login PATH
        {"both", own},     // this program's PATH first
        {"nosuch-tool", ""},
    };
    for (const Case& c : cases) {
        Entry entry;
        entry.scriptPath = c.path;
        const auto command = prepareCommand(entry);
        if (c.program.empty()) {
            ASSERT_FALSE(command.has_value()) << c.path;
            EXPECT_EQ(command.error().message, "找不到脚本、程序或命令: nosuch-tool");
            continue;
        }
        ASSERT_TRUE(command.has_value()) << c.path << ": " << command.error().message;
        EXPECT_EQ(command->program, c.program) << c.path;
        EXPECT_FALSE(command->startFailure.has_value()) << c.path;
    }

    // An interpreter found nowhere fails with the same text as before.
    {
        const std::string ps1 = dir.write("job.ps1", "1\n");
        ASSERT_FALSE(findProgram("pwsh").has_value()) << "this test needs a machine without pwsh";
        Entry entry;
        entry.scriptPath = ps1;
        const auto command = prepareCommand(entry);
        ASSERT_TRUE(command.has_value());
        ASSERT_TRUE(command->startFailure.has_value());
        EXPECT_EQ(command->startFailure->message,
                  "exec: \"pwsh\": executable file not found in $PATH");
    }

    // With no PATH of its own and no login shell, the system's default path
    // still finds the usual commands.
    const std::string systemPath = systemDefaultPath();
    ASSERT_FALSE(systemPath.empty());
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        const ScopedEnv noPath("PATH", value);
        const ScopedEnv noShell("SHELL", "/nonexistent/shell");
        resetUserShellPathCacheForTesting();
        Entry entry;
        entry.scriptPath = "echo";
        const auto command = prepareCommand(entry);
        ASSERT_TRUE(command.has_value()) << command.error().message;
        EXPECT_EQ(command->program, *lookPathIn("echo", systemPath));
    }
    resetUserShellPathCacheForTesting();
}

}  // namespace
}  // namespace talvane
