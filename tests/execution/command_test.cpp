/*
 * Checks how prepareCommand turns an entry into a program, arguments and a working directory or
 * into an error, and how the path helpers expand, clean and locate paths. The fixture points PATH,
 * SHELL and HOME into a fresh temp folder, so expected values can be spelled out from that
 * folder's path. No prepared command is started here: the tests compare the prepared values. An
 * interpreter missing from PATH still yields a command, with startFailure set, while an entry that
 * cannot be prepared yields an error whose full text is compared. The last test works on path text
 * alone and needs no fixture.
 */
#include "execution/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execution/file_paths.h"
#include "execution/login_path.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using Args = std::vector<std::string>;
using talvane::testing::ScopedEnv;
using talvane::testing::TempDir;

// A PATH holding only fake interpreters (no "open"), no login-shell probe.
class CommandTest : public ::testing::Test {
protected:
    CommandTest()
        : bin_(dir_.path() / "bin"),
          path_("PATH", bin_.c_str()),
          shell_("SHELL", "no-such-shell"),
          home_("HOME", (dir_.path() / "home").c_str()) {
        // The execute bit is what makes the PATH lookup accept these files. Their content does not
        // matter, since they are looked up but not run.
        for (const char* name : {"node", "python3", "sh", "zsh", "pwsh", "mytool"}) {
            dir_.write(std::string("bin/") + name, "#!/bin/sh\n", 0755);
        }
        // This file and the folder below are names that PATH contains but the lookup must pass
        // over. ReportsEveryPreparationFailure expects both to be reported as not found.
        dir_.write("bin/not-executable", "", 0644);
        std::filesystem::create_directories(dir_.path() / "bin" / "a-directory");
        std::filesystem::create_directories(dir_.path() / "home");
        // The cache outlives a single test, so a login PATH found earlier could leak into this
        // one. The constructor body runs after the members are initialised, so SHELL is already
        // replaced here.
        resetUserShellPathCacheForTesting();
    }

    Entry entry(const std::string& scriptPath, const std::string& arguments = "",
                const std::string& workingDirectory = "") const {
        Entry e;
        e.id = 1;
        e.name = "test";
        e.scriptPath = scriptPath;
        e.arguments = arguments;
        e.workingDirectory = workingDirectory;
        return e;
    }

    // The expected `program` of something found in PATH. The first argument keeps the bare name,
    // so the two differ in those cases.
    std::string bin(const std::string& name) const { return (bin_ / name).string(); }

    // Members are initialised in this order and bin_, path_ and home_ read dir_, so dir_ has to
    // stay first.
    TempDir dir_;
    std::filesystem::path bin_;
    ScopedEnv path_;
    ScopedEnv shell_;
    ScopedEnv home_;
};

// The extension is compared without regard to case, so a.CJS goes to node, and .bash goes to sh
// like .sh. Only PowerShell gets an option before the script path.
TEST_F(CommandTest, ChoosesTheProgramByExtensionWithoutAFirstLine) {
    const std::string d = dir_.path().string();
    struct Case {
        std::string file;  // written with content "echo\n"; "" = not written
        std::string program;
        Args args;
    };
    const std::vector<Case> cases = {
        {"a.js", bin("node"), {"node", d + "/a.js", "x", "y z"}},
        {"a.mjs", bin("node"), {"node", d + "/a.mjs", "x", "y z"}},
        {"a.CJS", bin("node"), {"node", d + "/a.CJS", "x", "y z"}},
        {"a.py", bin("python3"), {"python3", d + "/a.py", "x", "y z"}},
        {"a.sh", bin("sh"), {"sh", d + "/a.sh", "x", "y z"}},
        {"a.bash", bin("sh"), {"sh", d + "/a.bash", "x", "y z"}},
        {"a.zsh", bin("zsh"), {"zsh", d + "/a.zsh", "x", "y z"}},
        {"a.ps1", bin("pwsh"), {"pwsh", "-File", d + "/a.ps1", "x", "y z"}},
    };
    for (const Case& c : cases) {
        dir_.write(c.file, "echo\n");
        // The argument text is split with shell-like quoting: x 'y z' gives the two arguments "x"
        // and "y z", which follow the script path.
        const auto command = prepareCommand(entry(d + "/" + c.file, "x 'y z'"));
        ASSERT_TRUE(command.has_value()) << c.file << ": " << command.error().message;
        EXPECT_EQ(command->program, c.program) << c.file;
        EXPECT_EQ(command->args, c.args) << c.file;
        EXPECT_EQ(command->workingDirectory, d) << c.file;
        EXPECT_FALSE(command->startFailure.has_value()) << c.file;
        EXPECT_FALSE(command->environment.has_value()) << c.file;
    }

    // A missing script is handed to its interpreter all the same, without a
    // working directory.
    const auto missing = prepareCommand(entry(d + "/missing.py"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->args, (Args{"python3", d + "/missing.py"}));
    EXPECT_EQ(missing->workingDirectory, "");
}

// A "#!" line beats the extension: bare.zsh runs mytool, not zsh. An interpreter written with its
// path is used as it stands, for the program and the first argument, and a bare one is looked up
// in PATH.
TEST_F(CommandTest, FollowsTheFirstLine) {
    const std::string d = dir_.path().string();
    struct Case {
        std::string file;
        std::string content;
        std::string program;
        Args args;
    };
    // In spaced.sh the blanks before and after "#!" and the trailing blanks with the carriage
    // return are dropped, and 'x y' stays one argument. The line in env.js has no newline, so the
    // end of the file ends it too.
    const std::vector<Case> cases = {
        {"Report.PY",
         "#!/usr/bin/python3 -u\nprint(1)\n",
         "/usr/bin/python3",
         {"/usr/bin/python3", "-u", d + "/Report.PY", "a", "b c"}},
        {"spaced.sh",
         " \t#!  /bin/bash -e 'x y'  \r\necho\n",
         "/bin/bash",
         {"/bin/bash", "-e", "x y", d + "/spaced.sh", "a", "b c"}},
        {"env.js",
         "#!/usr/bin/env node",
         "/usr/bin/env",
         {"/usr/bin/env", "node", d + "/env.js", "a", "b c"}},
        {"bare.zsh",
         "#!mytool --flag\n",
         bin("mytool"),
         {"mytool", "--flag", d + "/bare.zsh", "a", "b c"}},
        // A byte-order mark hides the "#!": the extension decides.
        {"bom.py",
         "\xEF\xBB\xBF#!/bin/bash\n",
         bin("python3"),
         {"python3", d + "/bom.py", "a", "b c"}},
        {"plain.sh", "echo hi\n", bin("sh"), {"sh", d + "/plain.sh", "a", "b c"}},
    };
    for (const Case& c : cases) {
        dir_.write(c.file, c.content);
        const auto command = prepareCommand(entry(d + "/" + c.file, "a \"b c\""));
        ASSERT_TRUE(command.has_value()) << c.file << ": " << command.error().message;
        EXPECT_EQ(command->program, c.program) << c.file;
        EXPECT_EQ(command->args, c.args) << c.file;
        EXPECT_EQ(command->workingDirectory, d) << c.file;
    }

    // A FIFO (or device) named like a script is not read: no writer would
    // mean waiting for ever.
    ASSERT_EQ(::mkfifo((dir_.path() / "pipe.sh").c_str(), 0644), 0);
    const auto fifo = prepareCommand(entry(d + "/pipe.sh"));
    ASSERT_TRUE(fifo.has_value());
    // With no first line read, the extension decides, as it does for plain.sh.
    EXPECT_EQ(fifo->args, (Args{"sh", d + "/pipe.sh"}));

    // An interpreter named bare and missing from PATH: prepared, the start
    // then fails.
    dir_.write("lost.sh", "#!ghost-interpreter\n");
    const auto lost = prepareCommand(entry(d + "/lost.sh"));
    ASSERT_TRUE(lost.has_value());
    // The command has a value and carries the failure along. The executor test expects this same
    // text as the error of the run.
    ASSERT_TRUE(lost->startFailure.has_value());
    EXPECT_EQ(lost->startFailure->message,
              "exec: \"ghost-interpreter\": executable file not found in $PATH");
}

TEST_F(CommandTest, ReportsEveryPreparationFailure) {
    const std::string d = dir_.path().string();
    // Three ways a first line can fail: "#!" with nothing after it, a quote left open, and a file
    // with no bytes at all. Text without "#!" is no failure, as ok.sh shows, because then the
    // extension decides.
    dir_.write("only.sh", "#!\n");
    dir_.write("quote.sh", "#!/bin/sh 'x\n");
    dir_.write("empty.py", "");
    dir_.write("run.BAT", "echo\n");
    dir_.write("run.cmd", "echo\n");
    dir_.write("file.txt", "x");
    dir_.write("ok.sh", "echo\n");
    std::filesystem::create_directories(dir_.path() / "folder");
    // The open-quote error can come from the arguments or from the "#!" line, and only the prefix
    // tells which. "~" becomes the home folder, hence the folder error. "echo hi" is looked up as
    // one name, not split into command and argument. A path below file.txt reports its stat error,
    // while a plain missing path without a script extension reads as not found.
    const std::vector<std::pair<Entry, std::string>> cases = {
        {entry(d + "/ok.sh", "'unclosed"),
         "启动参数格式不正确: EOF found when expecting closing quote"},
        {entry(d + "/ok.sh", "trailing\\"), "启动参数格式不正确: EOF found after escape character"},
        {entry(d + "/folder"), "脚本路径不能是普通目录"},
        {entry("~"), "脚本路径不能是普通目录"},
        {entry(d + "/file.txt/below"),
         "读取脚本失败: stat " + d + "/file.txt/below: not a directory"},
        {entry(d + "/only.sh"), "脚本 shebang 未指定解释器"},
        {entry(d + "/quote.sh"), "脚本 shebang 格式不正确: EOF found when expecting closing quote"},
        {entry(d + "/empty.py"), "读取脚本解释器失败: EOF"},
        {entry(d + "/run.BAT"), "Batch 脚本仅支持在 Windows 上运行"},
        {entry(d + "/run.cmd"), "Batch 脚本仅支持在 Windows 上运行"},
        {entry("echo hi"), "找不到脚本、程序或命令: echo hi"},
        {entry("not-executable"), "找不到脚本、程序或命令: not-executable"},
        {entry("a-directory"), "找不到脚本、程序或命令: a-directory"},
        {entry(d + "/nothing-here"), "找不到脚本、程序或命令: " + d + "/nothing-here"},
        {entry(d + "/ok.sh", "", d + "/file.txt"), "工作目录不是文件夹"},
        {entry(d + "/ok.sh", "", d + "/gone"),
         "工作目录不可用: stat " + d + "/gone: no such file or directory"},
    };
    for (const auto& [e, message] : cases) {
        const auto command = prepareCommand(e);
        ASSERT_FALSE(command.has_value()) << e.scriptPath << " " << e.arguments;
        EXPECT_EQ(command.error().message, message) << e.scriptPath << " " << e.arguments;
    }
}

TEST_F(CommandTest, RunsFilesCommandsAndBundles) {
    const std::string d = dir_.path().string();
    dir_.write("tool", "#!/bin/sh\n", 0755);
    // The file has no script extension but is executable, so it is the program itself. Its "#!"
    // line is not unfolded into the arguments.
    const auto file = prepareCommand(entry(d + "/tool", "--v"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->program, d + "/tool");
    EXPECT_EQ(file->args, (Args{d + "/tool", "--v"}));
    EXPECT_EQ(file->workingDirectory, d);

    // A bare command: found in PATH, named bare, no working directory.
    const auto bare = prepareCommand(entry("mytool", "a"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->program, bin("mytool"));
    EXPECT_EQ(bare->args, (Args{"mytool", "a"}));
    EXPECT_EQ(bare->workingDirectory, "");

    // An application bundle: open -a, no working directory. "open" is not on
    // this PATH; unless the system's default path has a program of that name,
    // the start would fail.
    std::filesystem::create_directories(dir_.path() / "Tools.app");
    // Also a folder, but the .app name makes it a bundle. An ordinary folder is refused in
    // ReportsEveryPreparationFailure.
    const auto bundle = prepareCommand(entry(d + "/Tools.app"));
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->args, (Args{"open", "-a", d + "/Tools.app"}));
    EXPECT_EQ(bundle->workingDirectory, "");
    // Asks the same default path that the preparation falls back on, so the test holds on a
    // machine with or without an "open" there.
    if (const auto systemOpen = lookPathIn("open", systemDefaultPath())) {
        EXPECT_EQ(bundle->program, *systemOpen);
        EXPECT_FALSE(bundle->startFailure.has_value());
    } else {
        ASSERT_TRUE(bundle->startFailure.has_value());
        EXPECT_EQ(bundle->startFailure->message,
                  "exec: \"open\": executable file not found in $PATH");
    }
    const auto withArgs = prepareCommand(entry(d + "/Tools.app", "--new"));
    ASSERT_TRUE(withArgs.has_value());
    // What follows --args goes to the application. Without that marker, open would read --new as
    // an option of its own.
    EXPECT_EQ(withArgs->args, (Args{"open", "-a", d + "/Tools.app", "--args", "--new"}));

    // The working directory of the entry wins, with a leading tilde expanded.
    std::filesystem::create_directories(dir_.path() / "home" / "work");
    const auto inHome = prepareCommand(entry(d + "/tool", "", "~/work"));
    ASSERT_TRUE(inHome.has_value());
    // Without the entry's own setting this would be d, the folder of the tool, as in the first
    // case above.
    EXPECT_EQ(inHome->workingDirectory, d + "/home/work");
}

TEST_F(CommandTest, RelativeScriptPaths) {
    const std::string d = dir_.path().string();
    dir_.write("sub/run.sh", "#!/bin/sh\n");
    std::filesystem::create_directories(dir_.path() / "wd");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());

    // Without a working directory the script runs in its folder, so it is
    // handed on by its absolute path.
    const auto own = prepareCommand(entry("sub/run.sh"));
    // With one, it is passed as written to the interpreter running there.
    const auto given = prepareCommand(entry("sub/run.sh", "", d + "/wd"));
    // The reveal path looks below the working directory first.
    dir_.write("wd/sub/run.sh", "");
    // The file below wd is written only after both commands were prepared. Now sub/run.sh exists
    // in both places, so the expected path shows which one is taken.
    const auto revealed = resolveEntryPath(entry("sub/run.sh", "", d + "/wd"));
    // The current folder belongs to the whole process. It is put back before the first ASSERT,
    // since a failing one leaves the function and later tests would run in the temp folder.
    std::filesystem::current_path(previous);

    ASSERT_TRUE(own.has_value());
    // "/bin/sh" and not the bare "sh" shows that the first line was read, not just the extension.
    EXPECT_EQ(own->args, (Args{"/bin/sh", d + "/sub/run.sh"}));
    EXPECT_EQ(own->workingDirectory, d + "/sub");
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->args, (Args{"/bin/sh", "sub/run.sh"}));
    EXPECT_EQ(given->workingDirectory, d + "/wd");
    ASSERT_TRUE(revealed.has_value());
    EXPECT_EQ(*revealed, d + "/wd/sub/run.sh");
}

TEST_F(CommandTest, ExpandsTheHomeFolder) {
    const std::string home = (dir_.path() / "home").string();
    // Only a leading "~" that stands alone or comes before a slash or backslash is expanded, so
    // "~user/x" stays as written. The expanded path is cleaned as well: in a//b/./c/../d the
    // double slash and the dot go and c/.. cancels out, leaving a/b/d.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"~", home},
        {"~/", home},
        {"~/a//b/./c/../d", home + "/a/b/d"},
        {"~\\x", home + "/x"},
        {"~user/x", "~user/x"},
        {"/a/~/b", "/a/~/b"},
        {"", ""},
    };
    for (const auto& [path, expanded] : cases) EXPECT_EQ(expandHome(path), expanded) << path;
    // With HOME empty there is nothing to put in place of the tilde, so the path comes back
    // unchanged.
    const ScopedEnv noHome("HOME", "");
    EXPECT_EQ(expandHome("~/x"), "~/x");
    EXPECT_EQ(expandHome("~"), "~");
}

TEST_F(CommandTest, ResolvesEntryPathsForReveal) {
    const std::string d = dir_.path().string();
    dir_.write("file.txt", "x");
    // Surrounding blanks are cut and dots cleaned away, a relative path is joined to the working
    // directory, and a bare command is found in PATH. The home folder is a valid answer here,
    // although prepareCommand refuses it as a script.
    const std::vector<std::pair<Entry, std::string>> found = {
        {entry(" " + d + "/file.txt \t"), d + "/file.txt"},
        {entry("file.txt", "", d), d + "/file.txt"},
        {entry(d + "/./bin/../file.txt"), d + "/file.txt"},
        {entry("mytool"), bin("mytool")},
        {entry("~"), d + "/home"},
    };
    for (const auto& [e, path] : found) {
        const auto resolved = resolveEntryPath(e);
        ASSERT_TRUE(resolved.has_value()) << e.scriptPath << ": " << resolved.error().message;
        EXPECT_EQ(*resolved, path) << e.scriptPath;
    }
    // Blanks alone count as an empty path and get their own message. Text that leads to no local
    // file gets the other one.
    EXPECT_EQ(resolveEntryPath(entry(" \t ")).error().message, "脚本路径为空");
    EXPECT_EQ(resolveEntryPath(entry("echo hi")).error().message, "脚本路径不是可定位的本地文件");
    EXPECT_EQ(resolveEntryPath(entry(d + "/gone")).error().message, "脚本路径不是可定位的本地文件");
}

TEST_F(CommandTest, DialogFolderIsThePathsNearestFolder) {
    const std::string d = dir_.path().string();
    dir_.write("project/run.sh", "echo\n");
    std::filesystem::create_directories(dir_.path() / "home" / "tools");
    // The search climbs to the first folder that exists: for project/missing/deeper/x.sh it passes
    // deeper and missing and ends at project. A path that is itself a folder is its own answer.
    // Relative paths and bare names give an empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {d + "/project/run.sh", d + "/project"},
        {d + "/project", d + "/project"},
        {d + "/project/", d + "/project"},
        {" " + d + "/project/./run.sh ", d + "/project"},
        {d + "/project/missing/deeper/x.sh", d + "/project"},
        {"~/tools/x.sh", d + "/home/tools"},
        {"~", d + "/home"},
        {"/", "/"},
        {"project/run.sh", ""},
        {"docker", ""},
        {"", ""},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(dialogFolderFor(path), folder) << path;
}

TEST(FilePaths, CleansJoinsAndSplitsLexically) {
    // In a/../.. the first ".." cancels a and the second is left over, giving "..". Below the root
    // there is nothing to climb to, so /../a is /a. An empty path becomes ".".
    const std::vector<std::pair<std::string, std::string>> clean = {
        {"", "."},       {"/", "/"},  {"a//b", "a/b"},      {"/a/./b/", "/a/b"}, {"a/../..", ".."},
        {"/../a", "/a"}, {"./", "."}, {"a/b/../../c", "c"}, {"../a/..", ".."},   {"//x//", "/x"},
    };
    for (const auto& [path, cleaned] : clean) EXPECT_EQ(cleanPath(path), cleaned) << path;
    // Joining cleans the result: /home/u/../v/w becomes /home/v/w. An empty first part adds no
    // leading slash.
    EXPECT_EQ(joinPath("/home/u", "../v/w"), "/home/v/w");
    EXPECT_EQ(joinPath("", "x/"), "x");
    EXPECT_EQ(dirName("a.sh"), ".");
    EXPECT_EQ(dirName("/x/y/a.sh"), "/x/y");
    EXPECT_EQ(dirName("/a.sh"), "/");
    // Only the text after the last slash counts, so the dot in x.d is ignored and "Tools.app/" has
    // no extension. It starts at the last dot and keeps its case. A leading dot counts too, which
    // makes .bashrc its own extension.
    EXPECT_EQ(fileExtension("/x.d/name"), "");
    EXPECT_EQ(fileExtension("/x/a.tar.GZ"), ".GZ");
    EXPECT_EQ(fileExtension(".bashrc"), ".bashrc");
    EXPECT_EQ(fileExtension("Tools.app/"), "");
}

}  // namespace
}  // namespace talvane
