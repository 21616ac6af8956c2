/*
 * Exercises the way a prepared command becomes a shell line, how that line is quoted for a
 * terminal program, and how the command's added variables travel in a private file. Helpers build
 * commands, run lines through `/bin/sh` and list leftover variables files, while fake `osascript`
 * and emulator scripts placed in a temporary `bin` stand in for real windows. The fakes record
 * their arguments in files that the tests read back, so no display is needed. Results depend on
 * PATH, SHELL and XDG_RUNTIME_DIR, so the tests point these at their own folders before they
 * launch anything. The last tests follow the variables file through normal launches, timeouts,
 * killed programs and the cleanup at the next start.
 */
#include "execution/terminal.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec_test_util.h"
#include "execution/output_pump.h"
#include "execution/process.h"
#include "execution/terminal_linux.h"
#include "execution/terminal_macos.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace talvane {
namespace {

using talvane::testing::readText;
using talvane::testing::ScopedEnv;
using talvane::testing::TempDir;
using talvane::testing::waitUntil;
using List = std::vector<std::string>;
using namespace std::chrono_literals;

// The names of the variables files in a folder.
List variablesFilesIn(const std::filesystem::path& folder) {
    List names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        // Only names with the prefix are listed, so other files in the folder need a check of
        // their own.
        if (name.starts_with("talvane-variables-")) names.push_back(name);
    }
    // Directory iteration has no defined order; sorting lets callers compare the result with a
    // whole list.
    std::ranges::sort(names);
    return names;
}

// Runs `sh -c line` and answers its standard output.
std::string runShellLine(const std::string& line) {
    SpawnOptions options;
    options.program = "/bin/sh";
    // The first entry is the program's own name as it sees it; the file that is run is `program`.
    options.argv = {"sh", "-c", line};
    auto child = ChildProcess::spawn(options);
    EXPECT_TRUE(child.has_value());
    std::string out;
    pumpChildOutput(
        *child, [&](std::string_view c) { out.append(c); }, {}, PumpLimits{});
    child->wait();
    return out;
}

// AppleScript's reading of a string literal's body.
std::string unescapeAppleScript(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skipping the backslash and copying the next character in the same pass keeps an escaped
        // backslash from starting another escape: the four characters `a\\b` become `a\b`. A lone
        // backslash at the end is copied as it is.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

PreparedCommand commandOf(List args, std::string workingDirectory = "") {
    PreparedCommand command;
    // Read before `args` is moved from on the next line; swapping the two would leave the program
    // empty. An empty list gives an empty program name.
    command.program = args.empty() ? "" : args.front();
    command.args = std::move(args);
    command.workingDirectory = std::move(workingDirectory);
    return command;
}

TEST(Terminal, VariablesReachTheCommandOnlyThroughAPrivateFileThatIsThenGone) {
    TempDir dir;
    const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    // Quotes, both forms of command substitution and a newline: if a shell evaluated the value
    // instead of passing it on, `touch pwned` would leave a file in the working directory, which
    // is `dir`.
    const std::string value = "s3cret 'quoted' $(touch pwned) `x`\nline";
    PreparedCommand command =
        commandOf({"/bin/sh", "-c", "printf '%s' \"$SECRET_X\""}, dir.path().string());
    command.addedEnvironment = {{"SECRET_X", value}};

    auto variables = writeVariablesFile(command);
    ASSERT_TRUE(variables) << variables.error().message;
    const std::filesystem::path file = variables->path();
    ASSERT_EQ(file.parent_path(), dir.path());
    // The process id in the name is what lets a later start tell whose file it is; the last test
    // in this file relies on the same pattern.
    EXPECT_TRUE(file.filename().string().starts_with("talvane-variables-" +
                                                     std::to_string(::getpid()) + "-"))
        << file;
    // Exactly 0600: the mask keeps the nine permission bits, so read access for group or others
    // would fail the comparison.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The line is handed to the terminal program as an argument, so it may name the file but must
    // not contain the value.
    const std::string line = terminalCommandLine(command, file.string());
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    // The command sees the value; the shell that stays with the window does not.
    const std::string out = runShellLine(line + "; printf '|%s' \"${SECRET_X-unset}\"");
    // The command prints no newline of its own, so the report's two leading newlines follow the
    // value directly. `${SECRET_X-unset}` yields `unset` only for a variable that does not exist;
    // an empty one would leave just `|`.
    EXPECT_EQ(out, value + "\n\n进程已结束，退出码：0\n|unset");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    variables->release();

    // Nothing to add: no file. Not handed over: the file goes with its owner.
    auto none = writeVariablesFile(commandOf({"true"}));
    ASSERT_TRUE(none);
    // No added variables counts as success with an empty path, which is distinct from an error.
    EXPECT_TRUE(none->path().empty());
    std::string kept;
    {
        auto unused = writeVariablesFile(command);
        ASSERT_TRUE(unused);
        // The path is copied out because the owner is destroyed at the end of the block, and the
        // check after it needs the name.
        kept = unused->path();
        EXPECT_TRUE(std::filesystem::exists(kept));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(Terminal, QuotesForTheShellAndForAppleScript) {
    // A single quote cannot appear inside single quotes, so `it's` closes the quoting, adds `"'"`
    // and reopens it: `'it'` then `"'"` then `'s'`.
    EXPECT_EQ(shellJoin({"sh", "/Users/me/a b.sh", "it's"}),
              "'sh' '/Users/me/a b.sh' 'it'\"'\"'s'");
    // An empty argument has to be written as `''`; without the quotes the shell would drop it and
    // shift the ones after it.
    EXPECT_EQ(shellJoin({"", "x"}), "'' 'x'");
    // Within single quotes the shell takes `$`, backslash, double quote and newline literally, so
    // they stay unescaped.
    EXPECT_EQ(shellJoin({"$HOME \\ \" \n"}), "'$HOME \\ \" \n'");
    EXPECT_EQ(shellJoin({}), "");
    // An AppleScript literal needs only backslash and double quote escaped; the newline and the
    // single quote pass through.
    EXPECT_EQ(escapeAppleScript("a\\b\"c\nd'"), "a\\\\b\\\"c\nd'");

    // `status=$?` comes straight after the command, since any command in between would overwrite
    // `$?`. The `;` before it, rather than `&&`, makes the report appear after a failure too.
    const std::string end = "; status=$?; printf \"\\n\\n进程已结束，退出码：%s\\n\" \"$status\"";
    EXPECT_EQ(terminalCommandLine(commandOf({"sh", "/Users/me/a b.sh", "it's"}), {}),
              "'sh' '/Users/me/a b.sh' 'it'\"'\"'s'" + end);
    // The `cd` part appears only when a working directory is set. Joined with `&&`, a failed `cd`
    // skips the command and leaves its own status in `$?`.
    EXPECT_EQ(terminalCommandLine(commandOf({"x"}, "/tmp/x"), {}), "cd '/tmp/x' && 'x'" + end);
    EXPECT_EQ(
        terminalAppleScript("echo \"a\\b\""),
        "tell application \"Terminal\"\nactivate\ndo script \"echo \\\"a\\\\b\\\"\"\nend tell");
}

TEST(Terminal, TheLineRunsTheArgumentsUnchangedAndReportsTheStatus) {
    TempDir dir;
    // After `-c` and the script, `sh` becomes `$0`, so `$@` starts at `x`. `printf` repeats its
    // format for each argument, which puts every one in its own brackets and makes the empty one
    // visible as `[]`.
    const List args = {"/bin/sh", "-c",        "printf '[%s]' \"$@\"; exit 3",
                       "sh",      "x",         "",
                       "it's",    "$HOME",     "a\\b",
                       "\"q\"",   "two\nlines"};
    // As AppleScript would hand it to the shell.
    const std::string script =
        terminalAppleScript(terminalCommandLine(commandOf(args, dir.path()), {}));
    // 11 is the length of `do script "`, so `open` is the first character of the literal's body.
    // The body ends at the quote right before `end tell`.
    const std::size_t open = script.find("do script \"") + 11;
    const std::string line =
        unescapeAppleScript(script.substr(open, script.rfind("\"\nend tell") - open));
    EXPECT_EQ(runShellLine(line),
              "[x][][it's][$HOME][a\\b][\"q\"][two\nlines]\n\n进程已结束，退出码：3\n");

    // A failing cd is reported with its own status; the command does not run.
    const std::string failed = runShellLine(
        terminalCommandLine(commandOf({"/bin/echo", "ran"}, (dir.path() / "gone").string()), {}));
    EXPECT_EQ(failed.find("ran"), std::string::npos);
    EXPECT_NE(failed.find("\n\n进程已结束，退出码："), std::string::npos);
    // Shells differ in the status of a failed `cd` (bash gives 1, dash 2), so the test only rules
    // out 0.
    EXPECT_EQ(failed.find("退出码：0"), std::string::npos);
}

TEST(Terminal, OsascriptReceivesTheScript) {
    TempDir dir;
    const std::string record = (dir.path() / "osascript.args").string();
    // The fake ends each argument with a NUL, because the script it receives contains newlines and
    // could not be split on them. `printf` is built into the shell, so the fake works with a PATH
    // that holds nothing but `bin`. Its exit status comes from OSASCRIPT_STATUS, or 0 if that is
    // unset.
    dir.write("bin/osascript",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record +
                  "'\nexit ${OSASCRIPT_STATUS:-0}\n",
              0755);
    const ScopedEnv path("PATH", (dir.path() / "bin").c_str());
    const PreparedCommand command = commandOf({"node", "/a b/x.js", "it's"}, "/w d");
    OsascriptTerminalLauncher launcher;
    ASSERT_TRUE(launcher.launch(command).has_value());
    // The NULs are added as characters: a string literal holding `\0` would be read as a C string
    // and add nothing. The command has no added variables, hence the empty file path.
    const std::string expected =
        std::string("-e") + '\0' + terminalAppleScript(terminalCommandLine(command, {})) + '\0';
    EXPECT_EQ(readText(record), expected);

    const ScopedEnv status("OSASCRIPT_STATUS", "1");
    const Status refused = launcher.launch(command);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "exit status 1");

    // The launcher already exists when PATH changes, so this also shows that `osascript` is looked
    // up at each launch and not once at construction.
    const ScopedEnv empty("PATH", (dir.path() / "none").c_str());
    EXPECT_EQ(launcher.launch(command).error().message,
              "exec: \"osascript\": executable file not found in $PATH");
}

TEST(Terminal, EmulatorArgumentsPerProgram) {
    const List cmd = {"/bin/sh", "-c", "line"};
    const List xterm = {"-u8",
                        "-xrm",
                        "XTerm*locale: false",
                        "-fa",
                        "monospace",
                        "-fd",
                        "Noto Sans Mono CJK SC:lang=zh-cn",
                        "-fs",
                        "11",
                        "-e"};
    // Without a title, and with one: each emulator's own option for it, in
    // one word where it takes one (a name may start with "-").
    const struct {
        // The two lists hold what must precede the command, without and with a title; the loop
        // appends `cmd` to each to form the expected arguments.
        std::string emulator;
        List untitled;
        List titled;
    } cases[] = {
        {"x-terminal-emulator", {"-e"}, {"-T", "-构建 x", "-e"}},
        {"gnome-terminal", {"--"}, {"--title=-构建 x", "--"}},
        {"konsole", {"-e"}, {"-p", "tabtitle=-构建 x", "-e"}},
        {"xfce4-terminal",
         {"--disable-server", "-x"},
         {"--disable-server", "--title=-构建 x", "-x"}},
        {"kitty", {}, {"--title=-构建 x"}},
        {"alacritty", {"-e"}, {"--title=-构建 x", "-e"}},
        {"xterm", xterm,
         [&] {
             // The title goes in front of the shared options so that `-e` stays last: xterm takes
             // what follows `-e` as the command.
             List titled = {"-T", "-构建 x"};
             titled.insert(titled.end(), xterm.begin(), xterm.end());
             return titled;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emulator);
        List untitled = c.untitled;
        untitled.insert(untitled.end(), cmd.begin(), cmd.end());
        EXPECT_EQ(emulatorArguments(c.emulator, "", cmd), untitled);
        List titled = c.titled;
        titled.insert(titled.end(), cmd.begin(), cmd.end());
        EXPECT_EQ(emulatorArguments(c.emulator, "-构建 x", cmd), titled);
    }

    // A SHELL that names no existing file falls back to `/bin/sh`, giving the same result as
    // naming it. `exec` replaces the shell that ran the line, so the window stays open with one
    // interactive shell.
    const ScopedEnv missing("SHELL", "/usr/bin/no-such-shell");
    EXPECT_EQ(terminalShellCommand("L"), (List{"/bin/sh", "-c", "L; exec '/bin/sh' -i"}));
    const ScopedEnv sh("SHELL", "/bin/sh");
    EXPECT_EQ(terminalShellCommand("L"), (List{"/bin/sh", "-c", "L; exec '/bin/sh' -i"}));
}

// A fake emulator: records its arguments, then runs the command after its
// option (as a real one would inside the new window).
void writeFakeEmulator(const TempDir& dir, const std::string& name, const std::string& option,
                       int status = 0) {
    // The records go beside `bin`, not in it, as `<name>.args` and `<name>.out`.
    const std::string base = (dir.path() / name).string();
    // Arguments are recorded first, one per line, so they are kept even when a nonzero `status`
    // ends the fake before the command. Otherwise the loop drops words up to and including
    // `option`: `-p tabtitle=x -e /bin/sh -c L` leaves `/bin/sh -c L` to run. With an empty
    // `option`, the whole argument list is run. Error output goes to the same `.out` file as
    // normal output.
    dir.write("bin/" + name,
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + base + ".args'\n" +
                  (status != 0 ? "exit " + std::to_string(status) + "\n" : "") +
                  (option.empty() ? ""
                                  : "while [ $# -gt 0 ] && [ \"$1\" != '" + option +
                                        "' ]; do shift; done\nshift\n") +
                  "\"$@\" > '" + base + ".out' 2>&1\n",
              0755);
}

TEST(Terminal, LinuxRunsTheLineInTheFirstEmulatorFound) {
    TempDir dir;
    writeFakeEmulator(dir, "konsole", "-e");
    writeFakeEmulator(dir, "xterm", "-e");
    const ScopedEnv path("PATH", (dir.path() / "bin").c_str());
    // Fixes the shell that the line ends with, so the expected `exec '/bin/sh' -i` does not depend
    // on who runs the test.
    const ScopedEnv shell("SHELL", "/bin/sh");
    const std::string work = dir.path().string();
    EmulatorTerminalLauncher launcher;
    // `pwd` shows that the `cd` took effect, and status 5 cannot be mistaken for a plain success
    // or a general failure.
    PreparedCommand command = commandOf({"/bin/sh", "-c", "echo \"in $(pwd)\"; exit 5"}, work);
    command.title = "构建";
    ASSERT_TRUE(launcher.launch(command).has_value());

    const std::string out = (dir.path() / "konsole.out").string();
    // The launch may answer while the command is still running in the fake window, so the output
    // is polled for the report.
    ASSERT_TRUE(waitUntil([&] { return readText(out).find("退出码：5") != std::string::npos; }))
        << readText(out);
    // Three newlines: one from `echo`, two from the start of the report.
    EXPECT_NE(readText(out).find("in " + work + "\n\n\n进程已结束，退出码：5\n"),
              std::string::npos);
    // Both emulators are on PATH; a missing xterm record shows that just one was started.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "xterm.args"));
    const std::string args = readText((dir.path() / "konsole.args").string());
    EXPECT_TRUE(args.starts_with("-p\ntabtitle=构建\n-e\n/bin/sh\n-c\ncd ")) << args;
    EXPECT_TRUE(args.ends_with("; exec '/bin/sh' -i\n")) << args;
}

// x-terminal-emulator leading to xterm or one of its wrapper scripts starts the
// xterm beside it with xterm's options; leading elsewhere, it gets "-e".
TEST(Terminal, LinuxXTerminalEmulatorLeadingToXtermRunsAsXterm) {
    struct Case {
        // What the `x-terminal-emulator` link points to.
        std::string target;
        std::string program;  // the fake that must record the call
        std::string firstArgs;
    };
    const std::string xtermArgs =
        "-u8\n-xrm\nXTerm*locale: false\n-fa\nmonospace\n-fd\nNoto Sans Mono CJK SC:lang=zh-cn\n"
        "-fs\n11\n-e\n/bin/sh\n";
    const Case cases[] = {
        {"lxterm", "xterm", xtermArgs},
        {"uxterm", "xterm", xtermArgs},
        {"xterm", "xterm", xtermArgs},
        {"konsole", "konsole", "-e\n/bin/sh\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TempDir dir;
        // xterm records its arguments only; konsole also runs the command.
        dir.write(
            "bin/xterm",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir.path() / "xterm.args").string() + "'\n",
            0755);
        writeFakeEmulator(dir, "konsole", "-e");
        // The wrapper is an empty executable, so running it would record nothing; the expected
        // record can only come from the `xterm` beside it.
        if (c.target != "xterm" && c.target != "konsole") dir.write("bin/" + c.target, "", 0755);
        // The link's target is a bare name, which is resolved relative to the link's own folder,
        // `bin`.
        std::filesystem::create_symlink(c.target, dir.path() / "bin/x-terminal-emulator");
        const ScopedEnv path("PATH", (dir.path() / "bin").c_str());
        const ScopedEnv shell("SHELL", "/bin/sh");
        EmulatorTerminalLauncher launcher;
        ASSERT_TRUE(launcher.launch(commandOf({"/bin/true"})).has_value());
        const std::string record = (dir.path() / (c.program + ".args")).string();
        // Only the beginning is compared, because the shell line follows the options and ends the
        // record.
        EXPECT_TRUE(waitUntil([&] { return readText(record).starts_with(c.firstArgs); }))
            << readText(record);
    }
}

// The line and its end report run in /bin/sh whatever the login shell is
// (zsh makes `status` read-only, fish is no POSIX shell); the window then
// stays with the user's shell, started interactively.
TEST(Terminal, LinuxEveryLoginShellGetsTheReportAndKeepsTheWindow) {
    struct Shell {
        std::string path;
        std::string rcFile;  // read by the interactive shell, under HOME
    };
    const Shell shells[] = {
        {"/bin/bash", ".bashrc"},
        {"/usr/bin/zsh", ".zshrc"},
        {"/usr/bin/fish", ".config/fish/config.fish"},
    };
    for (const Shell& shell : shells) {
        SCOPED_TRACE(shell.path);
        // A missing shell fails the test rather than skipping it, so all three must be installed.
        ASSERT_TRUE(std::filesystem::exists(shell.path)) << "the test needs " << shell.path;
        TempDir dir;
        writeFakeEmulator(dir, "konsole", "-e");
        // The marker is printed from the startup file, so seeing it proves that the shell was
        // started and read its interactive configuration.
        dir.write("home/" + shell.rcFile, "echo interactive-shell-started\n");
        const std::string home = (dir.path() / "home").string();
        const ScopedEnv path("PATH", (dir.path() / "bin").c_str());
        const ScopedEnv homeEnv("HOME", home.c_str());
        // fish looks for its configuration under XDG_CONFIG_HOME and zsh under ZDOTDIR before
        // HOME, so both are redirected; otherwise the settings of whoever runs the tests could be
        // read instead.
        const ScopedEnv config("XDG_CONFIG_HOME", (home + "/.config").c_str());
        const ScopedEnv zdot("ZDOTDIR", home.c_str());
        const ScopedEnv login("SHELL", shell.path.c_str());
        EmulatorTerminalLauncher launcher;
        ASSERT_TRUE(
            launcher.launch(commandOf({"/bin/sh", "-c", "echo 运行中; exit 5"})).has_value());

        const std::string out = (dir.path() / "konsole.out").string();
        ASSERT_TRUE(waitUntil([&] {
            return readText(out).find("interactive-shell-started") != std::string::npos;
        })) << readText(out);
        const std::string text = readText(out);
        EXPECT_NE(text.find("运行中\n\n\n进程已结束，退出码：5\n"), std::string::npos) << text;
        // The fake captures error output too, so a shell's complaint about assigning `status`
        // would show up here.
        EXPECT_EQ(text.find("read-only"), std::string::npos) << text;
        // The report must come before the interactive shell starts. If the report were missing,
        // `find` would give `npos`, and the comparison would fail as well.
        EXPECT_LT(text.find("退出码：5"), text.find("interactive-shell-started")) << text;
        const std::string args = readText((dir.path() / "konsole.args").string());
        EXPECT_TRUE(args.starts_with("-e\n/bin/sh\n-c\n")) << args;
        EXPECT_TRUE(args.ends_with("; exec '" + shell.path + "' -i\n")) << args;
    }
}

TEST(Terminal, LinuxFailures) {
    TempDir dir;
    // `bin` exists but is empty, so the search finds no candidate and the message lists the names
    // that were tried.
    std::filesystem::create_directories(dir.path() / "bin");
    const ScopedEnv path("PATH", (dir.path() / "bin").c_str());
    EmulatorTerminalLauncher launcher;
    const Status none = launcher.launch(commandOf({"/bin/true"}));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message,
              "找不到终端程序：PATH 中没有 x-terminal-emulator、gnome-terminal、konsole、"
              "xfce4-terminal、kitty、alacritty 或 xterm");

    // An emulator that cannot open its window fails at once.
    writeFakeEmulator(dir, "x-terminal-emulator", "-e", 1);
    // The generous limit leaves time for the fake's exit to be noticed on a slow machine, so the
    // answer is its status.
    EmulatorTerminalLauncher patient(std::chrono::seconds(20));
    const Status failed = patient.launch(commandOf({"/bin/true"}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "exit status 1");
}

// Whatever the emulator does with the line, the file with the run's variables
// is gone once the launch has answered; the launch succeeds only when the
// window's shell has read it.
TEST(Terminal, LinuxTheVariablesFileIsGoneWhenTheLaunchAnswers) {
    // `bound` is how long the launcher waits for the window's shell to read the variables file;
    // the 300ms case shows up in its message as 0.3 seconds.
    struct Case {
        std::string what;
        std::string emulator;  // the fake's body; "$@" is the command after -e
        std::chrono::milliseconds bound;
        std::string error;  // empty: launched, and the command saw the value
    };
    // A zero exit from the emulator does not settle the launch: the second case succeeds although
    // the line runs 0.3 seconds later, and the third fails because it does not run at all. In the
    // last, the exit comes after 1 second, past the launcher's first 500ms but within the 20s
    // bound, and is still reported.
    const Case cases[] = {
        {"runs the line", "\"$@\" > \"$OUT\" 2>&1\n", 20s, ""},
        {"hands the line to a server that runs it a moment later",
         "(sleep 0.3; \"$@\" > \"$OUT\" 2>&1) &\nexit 0\n", 20s, ""},
        {"returns at once and never runs the line", "exit 0\n", 300ms,
         "终端在 0.3 秒内没有开始运行命令"},
        {"fails after a delay", "sleep 1\nexit 1\n", 20s, "exit status 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string out = (dir.path() / "window.out").string();
        // The fake drops `-e`, so `"$@"` in the case's body is exactly the command to run.
        dir.write("bin/x-terminal-emulator",
                  "#!/bin/sh\nOUT='" + out + "'\n[ \"$1\" = -e ] && shift\n" + c.emulator, 0755);
        std::filesystem::create_directory(dir.path() / "run");
        const ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.path() / "run").c_str());
        // The line deletes the file with rm.
        const ScopedEnv path("PATH", (dir.path().string() + "/bin:/usr/bin:/bin").c_str());
        const ScopedEnv shell("SHELL", "/bin/sh");
        PreparedCommand command = commandOf({"/bin/sh", "-c", "printf '%s' \"$SECRET_X\""});
        command.addedEnvironment = {{"SECRET_X", "s3cret value"}};

        EmulatorTerminalLauncher launcher(500ms, c.bound);
        const Status launched = launcher.launch(command);
        // Checked at once, without polling: the file has to be gone by the time `launch` returns,
        // whether it succeeded or failed.
        EXPECT_EQ(variablesFilesIn(dir.path() / "run"), List{});
        EXPECT_EQ(launched ? "" : launched.error().message, c.error);
        if (c.error.empty() && launched) {
            EXPECT_TRUE(waitUntil([&] {
                return readText(out).find("退出码：0") != std::string::npos;
            })) << readText(out);
            EXPECT_TRUE(readText(out).starts_with("s3cret value\n\n进程已结束，退出码：0\n"))
                << readText(out);
        }
    }
}

// Terminal on macOS: a file its shell has not read in time goes too.
TEST(Terminal, OsascriptFailsAndRemovesAFileTerminalDidNotRead) {
    TempDir dir;
    // This fake reports success without running anything. That is enough for a command without
    // added variables, but here the launcher also waits for the file to be read.
    dir.write("bin/osascript", "#!/bin/sh\nexit 0\n", 0755);
    std::filesystem::create_directory(dir.path() / "run");
    const ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.path() / "run").c_str());
    const ScopedEnv path("PATH", (dir.path() / "bin").c_str());
    PreparedCommand command = commandOf({"/usr/bin/env"});
    command.addedEnvironment = {{"SECRET_X", "s3cret"}};
    // The 200ms limit keeps the test short and is the 0.2 seconds in the expected message.
    OsascriptTerminalLauncher launcher(200ms);
    const Status launched = launcher.launch(command);
    ASSERT_FALSE(launched.has_value());
    EXPECT_EQ(launched.error().message, "终端在 0.2 秒内没有开始运行命令");
    EXPECT_EQ(variablesFilesIn(dir.path() / "run"), List{});
}

// A program that exits removes the files it wrote that are still there; one
// that is killed leaves them, and the next start removes the files of
// programs that have ended, nothing else.
TEST(Terminal, FilesOfEndedProgramsAreRemovedAtTheNextStart) {
    // Forked where it stands: the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    const std::filesystem::path run = dir.path() / "run";
    std::filesystem::create_directory(run);
    const ScopedEnv runtime("XDG_RUNTIME_DIR", run.c_str());
    PreparedCommand command = commandOf({"true"});
    command.addedEnvironment = {{"SECRET_X", "s3cret"}};

    // `std::exit` does not run destructors of local variables, so `kept` cannot remove the file
    // itself; the removal has to come from cleanup at process exit. Status 3 says that the file
    // did exist before the exit, which keeps the empty listing below from passing for the wrong
    // reason.
    EXPECT_EXIT(
        {
            auto kept = writeVariablesFile(command);
            if (kept && std::filesystem::exists(kept->path())) std::exit(3);
            std::exit(1);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(variablesFilesIn(run), List{});
    // SIGKILL gives the process no chance to run any cleanup, so its file is left behind for the
    // next start.
    EXPECT_EXIT(
        {
            auto kept = writeVariablesFile(command);
            ::kill(::getpid(), SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const List killed = variablesFilesIn(run);
    ASSERT_EQ(killed.size(), 1u);

    // A process id that is surely free: a child that has ended.
    SpawnOptions options;
    // `wait()` collects the ended child, after which its process id no longer belongs to a
    // process.
    options.program = "/bin/true";
    options.argv = {"true"};
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child);
    child->wait();
    const std::string ended = "talvane-variables-" + std::to_string(child->pid()) + "-";
    // Written by this running process, so its file must survive the cleanup.
    auto live = writeVariablesFile(command);
    ASSERT_TRUE(live);
    const auto file = [&](const std::string& name, unsigned mode) {
        dir.write("run/" + name, "export X=1\n", mode);
    };
    // Fully matches what the program writes and its process has ended, so it is to be removed.
    file(ended + "aaaaaa", 0600);
    file(ended + "bbbbbb", 0644);  // not a file this program writes
    std::filesystem::create_directory(run / (ended + "cccccc"));
    file("target", 0600);
    // The link has a matching name but is not a regular file, so it stays. Its target is checked
    // separately, since the listing leaves out names without the prefix.
    std::filesystem::create_symlink(run / "target", run / (ended + "dddddd"));
    file("talvane-variables-eeeeee", 0600);  // without a process id, old
    // Without a process id, age decides: two minutes old is removed, while the one written just
    // now stays because its writer may still be using it.
    std::filesystem::last_write_time(run / "talvane-variables-eeeeee",
                                     std::filesystem::file_time_type::clock::now() - 2min);
    file("talvane-variables-ffffff", 0600);  // without a process id, recent
    file("talvane-variables-x-gggggg", 0600);
    // Missing from this list, and so expected to go, are the killed program's file, `aaaaaa` and
    // `eeeeee`.
    List stays = {
        ended + "bbbbbb",           ended + "cccccc",
        ended + "dddddd",           std::filesystem::path(live->path()).filename().string(),
        "talvane-variables-ffffff", "talvane-variables-x-gggggg"};
    // Giving a file to another account needs root. Root could also delete it, so its survival
    // shows that the owner is checked and not merely that the deletion was refused.
    if (::geteuid() == 0) {
        file(ended + "hhhhhh", 0600);  // another user's
        const auto other = talvane::testing::unprivilegedAccount();
        ASSERT_EQ(::chown((run / (ended + "hhhhhh")).c_str(), other.uid, other.gid), 0);
        stays.push_back(ended + "hhhhhh");
    }
    // The live file's suffix is not known beforehand, so the list is sorted to match the order of
    // `variablesFilesIn`.
    std::ranges::sort(stays);

    (void)makeDefaultTerminalLauncher();
    // The launcher is created and dropped without launching anything: making the default one is
    // what triggers the cleanup.
    EXPECT_EQ(variablesFilesIn(run), stays);
    EXPECT_TRUE(std::filesystem::exists(run / "target"));
}

}  // namespace
}  // namespace talvane
