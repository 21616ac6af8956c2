/*
 * Runs real scripts through an Executor and checks the returned result, the emitted events, the
 * completion callback and the run history in the catalogue against each other. Each fixture test
 * has its own temp folder and SQLite database; scripts are written there, added as entries and run
 * through executeCatalogEntry, on a second thread when the test must act during the run. Such a
 * test first waits for the script's output or for a file it writes, so that a stop meets a script
 * that is really under way. History is written apart from the result, so tests call flushHistory
 * before reading it, except where close or holdRuns must already have waited for the record.
 */
#include "execution/executor.h"

#include <signal.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "core/text.h"
#include "exec_test_util.h"
#include "execution/login_path.h"
#include "execution/run_table.h"
#include "notify/stderr_capture.h"
#include "service/launcher_service.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using talvane::testing::EventLog;
using talvane::testing::processGone;
using talvane::testing::readText;
using talvane::testing::ScopedEnv;
using talvane::testing::TempDir;
using talvane::testing::waitUntil;

// Compared with the whole text of an event, so the newline at the end is part of it.
constexpr const char* kStopNotice = "正在终止进程\xE2\x80\xA6\n";

class ExecutorTest : public ::testing::Test {
protected:
    ExecutorTest() : shell_("SHELL", "no-login-shell") {
        // Drops a login PATH that an earlier test may have left in the cache. shell_ is declared
        // first, so SHELL is already replaced when this runs.
        resetUserShellPathCacheForTesting();
        auto catalog = Catalog::open((dir_.path() / "talvane.db").string());
        // ASSERT macros return from the function and cannot be used in a constructor. GoogleTest
        // reports the exception as a failure of the test.
        if (!catalog) throw std::runtime_error(catalog.error().message);
        catalog_ = std::move(*catalog);
        executor_ = std::make_unique<Executor>(
            *catalog_, events_.emitter(),
            [this](const std::string& name, const ExecutionResult& result) {
                // Runs can end on several threads at once, as in the test with forty of them, so
                // the list is filled under its mutex.
                const std::lock_guard lock(completionsMutex_);
                completions_.emplace_back(name, result);
            });
    }

    std::int64_t addEntry(const std::string& name, const std::string& scriptPath,
                          const std::string& arguments = "",
                          const std::string& workingDirectory = "", bool showTerminal = false) {
        EntryInput input;
        // Entries go into group 1, which the tests use without creating it.
        input.groupId = 1;
        input.name = name;
        input.scriptPath = scriptPath;
        input.arguments = arguments;
        input.workingDirectory = workingDirectory;
        input.showTerminal = showTerminal;
        auto entry = catalog_->createEntry(input);
        // The text after << is evaluated only when the expectation fails, so error() is not asked
        // of a good entry. The helper then returns 0 and the test goes on.
        EXPECT_TRUE(entry.has_value()) << entry.error().message;
        return entry ? entry->id : 0;
    }

    // A script <name>.sh in the temp folder, run by /bin/sh.
    std::int64_t addScript(const std::string& name, const std::string& body,
                           const std::string& arguments = "") {
        const auto path = dir_.write(name + ".sh", "#!/bin/sh\n" + body + "\n");
        return addEntry(name, path.string(), arguments);
    }

    // The ExecuteEntry call: the entry read, its click recorded, then run.
    ExecutionResult execute(std::int64_t id) {
        return executeCatalogEntry(*catalog_, *executor_, id);
    }

    // A future from std::async waits in its destructor. A test that leaves early on a failed
    // ASSERT therefore still waits until the script has ended, which is one reason the scripts'
    // sleeps are limited.
    std::future<ExecutionResult> executeAsync(std::int64_t id) {
        return std::async(std::launch::async, [this, id] { return execute(id); });
    }

    // Hands out a copy made under the lock, so callers can look at it while further runs complete.
    std::vector<std::pair<std::string, ExecutionResult>> completions() {
        const std::lock_guard lock(completionsMutex_);
        return completions_;
    }

    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    ScopedEnv shell_;
    TempDir dir_;
    std::unique_ptr<Catalog> catalog_;
    EventLog events_;
    std::mutex completionsMutex_;  // guards completions_
    std::vector<std::pair<std::string, ExecutionResult>> completions_;
    // Declared last so that it is destroyed first. It was given the catalogue, the emitter of
    // events_ and a callback that uses completions_, and destroying it stops runs that may still
    // report to them.
    std::unique_ptr<Executor> executor_;
};

// `message` is the short outcome and `error` the cause. A run that was stopped has an empty error,
// even with an exit code other than 0.
void expectResult(const ExecutionResult& r, RunStatus status, const std::string& message,
                  int exitCode, const std::string& error) {
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(r.exitCode, exitCode);
    EXPECT_EQ(r.error, error);
}

TEST_F(ExecutorTest, SuccessWithOutputOnBothStreams) {
    // The doubled backslashes reach the shell as printf '\n\n'. Standard output is thus "out" with
    // its own newline and two more, the "out\n\n\n" expected below.
    const std::int64_t id = addScript("both", "echo out; echo err >&2; printf '\\n\\n'");
    const Entry before = *catalog_->getEntry(id);
    const ExecutionResult r = execute(id);

    expectResult(r, RunStatus::Success, "执行成功", 0, "");
    EXPECT_EQ(r.entryId, id);
    // The tail holds the chunks in the order they were read (and emitted),
    // blank ends trimmed.
    std::string all;
    for (const ExecutionEvent& e : events_.eventsFor(id)) all += e.text;
    EXPECT_EQ(r.output, std::string(trimSpace(all)));
    // The two streams are separate pipes, so there is no fixed order between them and either line
    // may be read first.
    EXPECT_TRUE(r.output.starts_with("out") || r.output.starts_with("err")) << r.output;
    EXPECT_TRUE(r.startedAt.ends_with("Z"));
    // Compared as text, which gives the order in time because both have the same layout.
    EXPECT_LE(r.startedAt, r.endedAt);
    EXPECT_GE(r.durationMs, 0);

    const auto events = events_.eventsFor(id);
    // One started event, at least one output event and one finished event. The loop further down
    // skips the first and last and requires every event between them to be output.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, "started");
    EXPECT_EQ(events.front().entryName, "both");
    EXPECT_EQ(events.front().timestamp, r.startedAt);
    const ExecutionEvent& finished = events.back();
    EXPECT_EQ(finished.kind, "finished");
    EXPECT_EQ(finished.status, RunStatus::Success);
    EXPECT_EQ(finished.entryName, "both");
    EXPECT_EQ(finished.timestamp, r.endedAt);
    EXPECT_EQ(finished.durationMs, r.durationMs);
    EXPECT_EQ(events_.text(id, "stdout"), "out\n\n\n");
    EXPECT_EQ(events_.text(id, "stderr"), "err\n");
    for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].kind, "output");

    const Entry after = *catalog_->getEntry(id);
    EXPECT_EQ(after.clickCount, before.clickCount + 1);
    EXPECT_EQ(after.lastClickedAt, r.startedAt);
    // A click changes the count and the time of the last click, but it is not an edit of the
    // entry.
    EXPECT_EQ(after.updatedAt, before.updatedAt);

    const auto done = completions();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, "both");
    EXPECT_EQ(done[0].second.endedAt, r.endedAt);
}

TEST_F(ExecutorTest, ProcessesThatEndBadly) {
    struct Case {
        std::string body;
        int exitCode;
        std::string error;
        std::string output;
    };
    // In the shell $$ is the script's own process id, so the last two scripts kill themselves. A
    // script that exits gives its code and "exit status 3"; one ended by a signal has no code,
    // which shows as -1 with the signal's name.
    const std::vector<Case> cases = {
        {"echo partial; exit 3", 3, "exit status 3", "partial"},
        {"echo bye >&2; kill -KILL $$", -1, "signal: killed", "bye"},
        {"kill -TERM $$", -1, "signal: terminated", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each script its own name and so its own file: bad0, bad1, bad2.
        const ExecutionResult r = execute(addScript("bad" + std::to_string(n++), c.body));
        expectResult(r, RunStatus::Failed, "执行失败", c.exitCode, c.error);
        EXPECT_EQ(r.output, c.output);
        // The runs follow one another, so the last event of the whole log is the finished event of
        // this run.
        EXPECT_EQ(events_.events().back().status, RunStatus::Failed);
        EXPECT_EQ(events_.events().back().error, c.error);
        EXPECT_EQ(events_.events().back().exitCode, c.exitCode);
    }
}

TEST_F(ExecutorTest, MissingEntry) {
    const ExecutionResult r = execute(9999);
    expectResult(r, RunStatus::Failed, "执行失败", -1, "入口不存在");
    EXPECT_EQ(r.entryId, 9999);
    EXPECT_EQ(r.output, "");
    const auto events = events_.events();
    // No started event: the entry could not be read, so there is no name to announce. The finished
    // event and the completion callback still come, both with an empty name.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "finished");
    EXPECT_EQ(events[0].entryId, 9999);
    EXPECT_EQ(events[0].entryName, "");
    EXPECT_EQ(events[0].error, "入口不存在");
    ASSERT_EQ(completions().size(), 1u);
    EXPECT_EQ(completions()[0].first, "");
}

TEST_F(ExecutorTest, FailuresBeforeTheStartCountTheClick) {
    dir_.write("ghost.sh", "#!ghost-interpreter\n");
    dir_.write("plainfile", "echo hi\n", 0644);
    // These fail at different stages but end alike. The arguments, the missing command and the
    // working directory fail in the preparation, the ghost interpreter is prepared with a
    // startFailure, and plainfile, which lacks the execute bit, fails only when it is executed.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {addEntry("quote", "/bin/true", "'open"),
         "启动参数格式不正确: EOF found when expecting closing quote"},
        {addEntry("nothing", "echo hi"), "找不到脚本、程序或命令: echo hi"},
        {addEntry("ghost", path("ghost.sh")),
         "exec: \"ghost-interpreter\": executable file not found in $PATH"},
        {addEntry("plain", path("plainfile")),
         "fork/exec " + path("plainfile") + ": permission denied"},
        {addEntry("wd", "/bin/true", "", path("ghost.sh")), "工作目录不是文件夹"},
    };
    for (const auto& [id, error] : cases) {
        const ExecutionResult r = execute(id);
        expectResult(r, RunStatus::Failed, "无法启动", -1, error);
        const auto events = events_.eventsFor(id);
        ASSERT_EQ(events.size(), 2u) << error;
        EXPECT_EQ(events[0].kind, "started");
        EXPECT_EQ(events[1].kind, "finished");
        EXPECT_EQ(events[1].error, error);
        // Each entry is new and run once, so a count of 1 shows that the click was kept although
        // nothing started.
        EXPECT_EQ(catalog_->getEntry(id)->clickCount, 1);
    }
}

TEST_F(ExecutorTest, ShebangWithArgumentsUpperCaseExtensionAndPlainShellScripts) {
    const std::string d = dir_.path().string();
    // Prints each argument in brackets on one line and then the folder it runs in, which makes the
    // splitting of arguments visible.
    dir_.write("interp", "#!/bin/sh\nprintf '[%s]' \"$@\"; echo; pwd\n", 0755);
    // The print line would show up if .PY had sent the file to Python. The quoted 'a b' has to
    // arrive as one argument.
    dir_.write("Report.PY", "#!" + d + "/interp -u 'a b'\nprint('never')\n");
    const ExecutionResult r = execute(addEntry("report", d + "/Report.PY", "x \"y z\""));
    expectResult(r, RunStatus::Success, "执行成功", 0, "");
    // First the interpreter's own arguments, then the script, then the entry's arguments. The
    // second line is the working directory, here the script's folder.
    EXPECT_EQ(r.output, "[-u][a b][" + d + "/Report.PY][x][y z]\n" + d);

    // .sh and .bash without a "#!" line run with sh.
    const ScopedEnv pathVar("PATH", "/usr/bin:/bin");
    // The name in capitals checks that the extension's case does not matter here either. $0 is the
    // script path as sh received it.
    for (const std::string name : {"plain.sh", "plain.BASH"}) {
        dir_.write(name, "echo \"$0 $1\"\n");
        const ExecutionResult plain = execute(addEntry(name, d + "/" + name, "arg"));
        expectResult(plain, RunStatus::Success, "执行成功", 0, "");
        EXPECT_EQ(plain.output, d + "/" + name + " arg");
    }
}

TEST_F(ExecutorTest, EnvInterpreterIsFoundOnTheLoginPath) {
    const std::string d = dir_.path().string();
    dir_.write("login/bin/talvane-interp", "#!/bin/sh\necho \"interp:$1:$2\"\n", 0755);
    // Stands in for a login shell with a PATH of its own. It prints a banner that must not end up
    // in the PATH, then runs its fourth argument as the command.
    const auto loginShell = dir_.write(
        "fake-login-shell",
        "#!/bin/sh\necho banner\nPATH='" + d + "/login/bin:/usr/bin:/bin'\neval \"$4\"\n", 0755);
    const ScopedEnv shellVar("SHELL", loginShell.c_str());
    // The process's own PATH lacks login/bin, so env can find the interpreter only through the
    // PATH of the login shell.
    const ScopedEnv pathVar("PATH", "/usr/bin:/bin");
    // The fixture cleared the cache under another SHELL. Clearing it again makes the next lookup
    // ask the fake shell.
    resetUserShellPathCacheForTesting();
    dir_.write("tool.sh", "#!/usr/bin/env talvane-interp\n");
    const ExecutionResult r = execute(addEntry("tool", d + "/tool.sh", "x"));
    expectResult(r, RunStatus::Success, "执行成功", 0, "");
    // env starts the interpreter with the script path as $1 and the entry's argument as $2.
    EXPECT_EQ(r.output, "interp:" + d + "/tool.sh:x");
}

TEST_F(ExecutorTest, StopEscalatesToKillWhenTermIsIgnored) {
    // An ignored signal stays ignored in the programs a shell starts, so sleep does not react to
    // TERM either. "ready" is printed after the trap is set, which makes it the earliest point for
    // the stop.
    const std::int64_t id = addScript("stubborn", "trap '' TERM; echo ready; sleep 30");
    auto run = executeAsync(id);
    ASSERT_TRUE(events_.waitForText(id, "ready"));
    const Status stopped = executor_->stop(id);
    ASSERT_TRUE(stopped.has_value()) << stopped.error().message;
    const ExecutionResult r = run.get();
    expectResult(r, RunStatus::Stopped, "运行已终止", -1, "");
    // The stop notice is sent as an event but is not part of the collected output.
    EXPECT_EQ(r.output, "ready");

    const auto events = events_.eventsFor(id);
    EXPECT_EQ(events.front().kind, "started");
    EXPECT_EQ(events.back().kind, "finished");
    EXPECT_EQ(events.back().status, RunStatus::Stopped);
    int notices = 0;
    for (const ExecutionEvent& e : events) {
        if (e.text == kStopNotice) {
            ++notices;
            EXPECT_EQ(e.entryName, "");
            EXPECT_EQ(e.stream, "system");
            EXPECT_EQ(e.kind, "output");
        }
    }
    // One notice for the whole stop, even though it goes on from TERM to KILL.
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(completions().back().second.status, RunStatus::Stopped);

    // A stop that finds no run must fail without sending an event, so the log may not grow.
    const std::size_t count = events_.events().size();
    EXPECT_EQ(executor_->stop(id).error().message, "该入口当前没有运行中的进程");
    EXPECT_EQ(events_.events().size(), count);
}

TEST_F(ExecutorTest, StopOfAProcessThatCatchesTerm) {
    for (const int status : {0, 130}) {
        const std::string n = std::to_string(status);
        // The shell ends in `wait`, which a trapped signal interrupts, so the trap runs at once.
        // With sleep in the foreground, the shell would run the trap only after sleep had ended.
        const std::int64_t id = addScript(
            "catch" + n, "trap 'echo caught; exit " + n + "' TERM; sleep 30 & echo $! > '" +
                             path("sleep" + n) + "'; echo ready; wait");
        auto run = executeAsync(id);
        ASSERT_TRUE(events_.waitForText(id, "ready"));
        // The background sleep must have become `sleep` (a child caught
        // between fork and exec could lose the signal).
        ASSERT_TRUE(waitUntil([&] {
            const std::string pid = readText(path("sleep" + n));
            // The file holds the number and a newline. Cutting the last character turns "1234\n"
            // into /proc/1234/comm.
            return readText("/proc/" + pid.substr(0, pid.size() - 1) + "/comm") == "sleep\n";
        }));
        ASSERT_TRUE(executor_->stop(id).has_value());
        const ExecutionResult r = run.get();
        // The script's own code is kept when it is 130, but an exit with 0 after a stop is
        // reported as -1.
        expectResult(r, RunStatus::Stopped, "运行已终止", status == 0 ? -1 : 130, "");
        // "caught" is printed after the signal was sent, so output is still read while the script
        // is being stopped.
        EXPECT_EQ(r.output, "ready\ncaught");
    }
}

TEST_F(ExecutorTest, StopReachesPipelinesAndBackgroundJobs) {
    // After a pipeline $! is its last process, here sleep 301. A shell without job control leaves
    // background jobs in its own process group, so a signal to the group reaches them all.
    const std::int64_t id =
        addScript("group", "sleep 300 | sleep 301 & echo $! > '" + path("p1") +
                               "'; sleep 302 & echo $! > '" + path("p2") + "'; echo ready; wait");
    auto run = executeAsync(id);
    ASSERT_TRUE(events_.waitForText(id, "ready"));
    ASSERT_TRUE(executor_->stop(id).has_value());
    expectResult(run.get(), RunStatus::Stopped, "运行已终止", -1, "");
    for (const char* file : {"p1", "p2"}) {
        const pid_t pid = std::stoi(readText(path(file)));
        // The sleeps are not children of the test, so it cannot wait for them directly and asks
        // until they are gone.
        EXPECT_TRUE(waitUntil([&] { return processGone(pid); })) << file;
    }
}

// The run table refuses a second start of an entry as already running,
// without calling its starter, and takes it again once the first is over.
TEST(RunTable, ASecondStartOfAnEntryIsAlreadyRunning) {
    RunTable table;
    int started = 0;
    // No process is started: the running count doubles as the process id and shows how often the
    // table called the starter.
    const auto starter = [&]() -> Result<pid_t> { return ++started; };
    const auto first = table.start(7, {}, starter);
    ASSERT_TRUE(first);
    const auto second = table.start(7, {}, starter);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::AlreadyRunning);
    EXPECT_EQ(second.error().message, "该入口正在运行，请先终止当前进程");
    // Still 1, so the refused start did not reach the starter.
    EXPECT_EQ(started, 1);
    // Takes what the first start returned. After this the entry is free and the next start is
    // accepted.
    table.finish(7, *first);
    EXPECT_TRUE(table.start(7, {}, starter));
}

TEST_F(ExecutorTest, ASecondStartIsRefusedWhileTheFirstGoesOn) {
    // The script loops until the file "go" exists, so the test decides when the first run ends and
    // the second start surely falls into it.
    const std::int64_t id = addScript(
        "once", "echo ready; while [ ! -e '" + path("go") + "' ]; do sleep 0.05; done; echo done");
    auto first = executeAsync(id);
    ASSERT_TRUE(events_.waitForText(id, "ready"));
    const ExecutionResult second = execute(id);
    expectResult(second, RunStatus::Failed, "无法启动", -1, "该入口正在运行，请先终止当前进程");
    // The refused start counts as a click too.
    EXPECT_EQ(catalog_->getEntry(id)->clickCount, 2);

    dir_.write("go", "");
    const ExecutionResult r = first.get();
    expectResult(r, RunStatus::Success, "执行成功", 0, "");
    EXPECT_EQ(r.output, "ready\ndone");

    std::vector<std::string> kinds;
    for (const ExecutionEvent& e : events_.eventsFor(id)) {
        if (e.kind != "output")
            kinds.push_back(e.kind + ":" + std::string(runStatusText(e.status)));
    }
    // The refused start sends its own started and finished pair, and both fall inside the first
    // run's pair because that run waits for "go".
    EXPECT_EQ(kinds, (std::vector<std::string>{"started:running", "started:running",
                                               "finished:failed", "finished:success"}));
}

TEST_F(ExecutorTest, FortyRunsAtOnceKeepTheirOwnOutput) {
    // All forty entries share one script and differ only in their argument. The sleep keeps the
    // runs overlapping and sets "end" apart from the first two lines, so only "out" and "err" can
    // change places in the collected output.
    const auto script = dir_.write(
        "many.sh", "#!/bin/sh\necho \"out-$1\"; echo \"err-$1\" >&2; sleep 0.2; echo \"end-$1\"\n");
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 40; ++i) {
        ids.push_back(addEntry("many" + std::to_string(i), script.string(), std::to_string(i)));
    }
    std::vector<std::future<ExecutionResult>> runs;
    // All runs are started before the first result is collected. Otherwise they would run one
    // after another.
    for (const std::int64_t id : ids) runs.push_back(executeAsync(id));
    for (int i = 0; i < 40; ++i) {
        const ExecutionResult r = runs[i].get();
        const std::string n = std::to_string(i);
        expectResult(r, RunStatus::Success, "执行成功", 0, "");
        EXPECT_TRUE(r.output == "out-" + n + "\nerr-" + n + "\nend-" + n ||
                    r.output == "err-" + n + "\nout-" + n + "\nend-" + n)
            << r.output;
        EXPECT_EQ(events_.text(ids[i], "stdout"), "out-" + n + "\nend-" + n + "\n");
        EXPECT_EQ(events_.text(ids[i], "stderr"), "err-" + n + "\n");
    }
}

TEST_F(ExecutorTest, StopAllAndDestructionStopRuns) {
    const std::int64_t a = addScript("a", "echo ready; sleep 30");
    const std::int64_t b = addScript("b", "echo ready; sleep 30");
    auto runA = executeAsync(a);
    auto runB = executeAsync(b);
    ASSERT_TRUE(events_.waitForText(a, "ready"));
    ASSERT_TRUE(events_.waitForText(b, "ready"));
    executor_->stopAll();
    EXPECT_EQ(runA.get().status, RunStatus::Stopped);
    EXPECT_EQ(runB.get().status, RunStatus::Stopped);
    executor_->stopAll();  // nothing left: returns at once

    auto runC = executeAsync(a);
    // The log still holds "ready" from the first run of this entry, so waitForText would return at
    // once. The whole text with two lines shows that the second run is under way.
    ASSERT_TRUE(waitUntil([&] { return events_.text(a, "stdout") == "ready\nready\n"; }));
    // The other thread is still inside its run at this point. The destructor has to end it as
    // stopped and not leave it to the 30 seconds of sleep.
    executor_.reset();
    EXPECT_EQ(runC.get().status, RunStatus::Stopped);
}

TEST_F(ExecutorTest, CloseStopsEveryRunRecordsItAndRefusesLaterStarts) {
    const std::int64_t a = addScript("a", "echo ready; (sleep 30) & sleep 30");
    // The trap needs 0.2 s and then exits with 1, so close has to wait for a script that takes its
    // time to end. The run still counts as stopped, not failed.
    const std::int64_t b =
        addScript("b", "trap 'sleep 0.2; exit 1' TERM; echo ready; sleep 30 & wait");
    const std::int64_t quick = addScript("quick", "echo hi");
    auto runA = executeAsync(a);
    auto runB = executeAsync(b);
    ASSERT_TRUE(events_.waitForText(a, "ready"));
    ASSERT_TRUE(events_.waitForText(b, "ready"));
    executor_->close();
    // Every call answered and every record written by the time close returns.
    for (auto* run : {&runA, &runB}) {
        // A wait of zero only asks for the state: a call still under way would give a timeout
        // here.
        ASSERT_EQ(run->wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(run->get().status, RunStatus::Stopped);
    }
    for (const std::int64_t id : {a, b}) {
        // Read without flushHistory on purpose, as close must have seen the records written.
        const auto records = catalog_->runHistory(id, 0);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 1u) << id;
        EXPECT_EQ(records->front().status, RunStatus::Stopped);
    }
    // A start from now on runs nothing and records nothing.
    expectResult(execute(quick), RunStatus::Failed, "无法启动", -1, "Talvane 正在退出");
    // Waits for pending writes, so that an empty history means no record was made and not that one
    // is still on its way.
    executor_->flushHistory();
    EXPECT_TRUE(catalog_->runHistory(quick, 0)->empty());
    EXPECT_EQ(events_.text(quick, "stdout"), "");
}

TEST_F(ExecutorTest, HeldEntriesAreStoppedRecordedAndNotStartedUntilReleased) {
    const std::int64_t mine = addScript("mine", "echo ready; (sleep 30) & sleep 30");
    const std::int64_t quick = addScript("quick", "echo hi");
    auto run = executeAsync(mine);
    ASSERT_TRUE(events_.waitForText(mine, "ready"));
    {
        // The hold lasts as long as this object, which the surrounding braces limit. It covers a
        // running entry and an idle one alike.
        auto hold = executor_->holdRuns({mine, quick});
        ASSERT_TRUE(hold) << hold.error().message;
        // Ended, answered and recorded: the entry may go.
        ASSERT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(run.get().status, RunStatus::Stopped);
        // Read without a flush: holdRuns must return only after the record is there.
        const auto records = catalog_->runHistory(mine, 0);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 1u);
        EXPECT_EQ(records->front().status, RunStatus::Stopped);
        // Held: answered as an entry that is gone, nothing run or recorded.
        expectResult(execute(quick), RunStatus::Failed, "执行失败", -1, "入口不存在");
        executor_->flushHistory();
        EXPECT_TRUE(catalog_->runHistory(quick, 0)->empty());
        EXPECT_EQ(events_.text(quick, "stdout"), "");
    }
    // The hold ended with the block above, so the same entry that was just refused now runs.
    expectResult(execute(quick), RunStatus::Success, "执行成功", 0, "");
    EXPECT_EQ(events_.text(quick, "stdout"), "hi\n");
}

TEST_F(ExecutorTest, AHeldEntryRunningElsewhereIsStoppedThereAndItsRecordWaitedFor) {
    // Another executor on the same catalogue (its own connection) and the
    // same locks: another process's run.
    executor_->setRunLockFolder(path("runs"));
    auto otherCatalog = Catalog::open((dir_.path() / "talvane.db").string());
    ASSERT_TRUE(otherCatalog) << otherCatalog.error().message;
    // The first star takes the value out of the result and the second follows the pointer to the
    // catalogue. This executor gets neither an event callback nor a completion callback.
    Executor other(**otherCatalog);
    other.setRunLockFolder(path("runs"));
    const std::string pidFile = path("theirs.pid");
    // Added through one connection and run through the other, which works because both open the
    // same database file.
    const std::int64_t theirs = addScript("theirs", "echo $$ > '" + pidFile + "'; sleep 30");
    auto run = std::async(std::launch::async,
                          [&] { return executeCatalogEntry(**otherCatalog, other, theirs); });
    ASSERT_TRUE(waitUntil([&] { return !readText(pidFile).empty(); }));
    // The script's shell leads the process group of its run, so its process id also names the
    // group that is checked below.
    const pid_t group = std::stoi(readText(pidFile));

    // The other starter writes its record a while after its lock is free
    // (the database is busy until then): the hold waits for it.
    SQLite::Database busy((dir_.path() / "talvane.db").string(), SQLite::OPEN_READWRITE);
    // BEGIN IMMEDIATE takes SQLite's single write lock at once, so the other executor's record
    // cannot be written before the COMMIT. The update leaves the values as they are.
    busy.exec("BEGIN IMMEDIATE");
    busy.exec("UPDATE groups SET updated_at = updated_at");
    // Declared after `busy`, so the thread is joined before the connection it uses is destroyed.
    std::jthread release([&busy] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        busy.exec("COMMIT");
    });
    auto hold = executor_->holdRuns({theirs});
    ASSERT_TRUE(hold) << hold.error().message;
    // No process of the run is left by the time the hold is granted, not even the sleep the script
    // started.
    EXPECT_TRUE(talvane::testing::groupMembers(group).empty());
    const auto records = catalog_->runHistory(theirs, 0);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().status, RunStatus::Stopped);
    EXPECT_EQ(run.get().status, RunStatus::Stopped);
}

TEST_F(ExecutorTest, StopOfAnEntryThatIsNotRunning) {
    const std::int64_t id = addScript("idle", "true");
    EXPECT_EQ(executor_->stop(id).error().message, "该入口当前没有运行中的进程");
    // There is no such entry, yet the answer is the same as for an idle one.
    EXPECT_EQ(executor_->stop(12345).error().message, "该入口当前没有运行中的进程");
    EXPECT_EQ(executor_->stop(12345).error().kind, ErrorKind::NotFound);
    // Neither of these stops may announce anything.
    EXPECT_TRUE(events_.events().empty());
}

TEST_F(ExecutorTest, TerminalRuns) {
    const std::string d = dir_.path().string();
    // Records its arguments, then runs what follows its -e.
    dir_.write("bin/x-terminal-emulator",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + d +
                   "/window.args'\nwhile [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done\nshift\n"
                   "\"$@\" > '" +
                   d + "/window.out' 2>&1\n",
               0755);
    // The fake emulator's folder comes first, and the system folders provide the shell and the
    // commands that the scripts use.
    const ScopedEnv pathVar("PATH", (d + "/bin:/usr/bin:/bin").c_str());
    const ScopedEnv shellVar("SHELL", "/bin/sh");
    dir_.write("hello.sh", "echo hello from the window\n");
    const std::int64_t id = addEntry("term", d + "/hello.sh", "", "", true);

    // Returns once the terminal is launched, with success and no output. What the script prints
    // stays in the window.
    const ExecutionResult r = execute(id);
    expectResult(r, RunStatus::Success, "已在终端中启动", 0, "");
    EXPECT_EQ(r.output, "");
    std::vector<std::string> seen;
    for (const ExecutionEvent& e : events_.eventsFor(id)) seen.push_back(e.kind + ":" + e.text);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "started:", "output:已在系统终端中启动，后续输出请在终端窗口中查看。\n",
                        "finished:"}));
    // A launch that worked calls no completion callback. The failed launch at the end of this test
    // does.
    EXPECT_TRUE(completions().empty());
    EXPECT_EQ(executor_->stop(id).error().message, "该入口当前没有运行中的进程");
    // The window goes on by itself after the result is back, so its output file has to be polled.
    // The text is searched for because more may stand around it.
    EXPECT_TRUE(waitUntil([&] {
        return readText(d + "/window.out")
                   .find("hello from the window\n\n\n进程已结束，退出码：0") != std::string::npos;
    })) << readText(d + "/window.out");
    // The window is titled with the entry's name.
    EXPECT_TRUE(readText(d + "/window.args").starts_with("-T\nterm\n-e\n/bin/sh\n"))
        << readText(d + "/window.args");

    // Without an emulator the launch fails, and that is notified.
    const ScopedEnv emptyPath("PATH", (d + "/none").c_str());
    // The PATH now names only a folder that does not exist, so the emulator used above cannot be
    // found again.
    const ExecutionResult failed = execute(id);
    EXPECT_EQ(failed.status, RunStatus::Failed);
    EXPECT_EQ(failed.message, "打开终端失败");
    EXPECT_TRUE(failed.error.starts_with("找不到终端程序")) << failed.error;
    ASSERT_EQ(completions().size(), 1u);
}

TEST_F(ExecutorTest, ADaemonHoldingThePipesDoesNotHoldTheRun) {
    // setsid puts the daemon into a session and group of its own, but it inherits the run's pipes.
    // Waiting for both pipes to close would hold the result for 300 s. exec keeps the process id
    // that was just written to the file.
    const std::int64_t id = addScript("daemon", "setsid sh -c 'echo $$ > \"" + path("daemon.pid") +
                                                    "\"; exec sleep 300' & echo started");
    const ExecutionResult r = execute(id);
    expectResult(r, RunStatus::Success, "执行成功", 0, "");
    EXPECT_EQ(r.output, "started");
    ASSERT_TRUE(waitUntil([&] { return !readText(path("daemon.pid")).empty(); }));
    const pid_t daemon = std::stoi(readText(path("daemon.pid")));
    // The run has ended without touching the daemon, so the test has to end it itself.
    EXPECT_FALSE(processGone(daemon));
    ::kill(daemon, SIGKILL);
}

// Background jobs of a script belong to its run: their output streams, the
// run goes on (and can be stopped) until the last of them has ended.
TEST_F(ExecutorTest, BackgroundJobsStayPartOfTheRun) {
    // The script ends right after "early", and the subshell prints a second later. Both lines in
    // the result show that the run waited for the job.
    const std::int64_t late = addScript("late", "(sleep 1; echo late) &\necho early");
    const ExecutionResult r = execute(late);
    expectResult(r, RunStatus::Success, "执行成功", 0, "");
    EXPECT_EQ(r.output, "early\nlate");
    EXPECT_TRUE(events_.waitForText(late, "late"));

    const std::int64_t jobs =
        addScript("jobs", "echo $$ > '" + path("jobs.pid") +
                              "'\n(sleep 60; echo never) &\necho started\nexit 0");
    auto run = executeAsync(jobs);
    ASSERT_TRUE(events_.waitForText(jobs, "started"));
    ASSERT_TRUE(waitUntil([&] { return !readText(path("jobs.pid")).empty(); }));
    const pid_t script = std::stoi(readText(path("jobs.pid")));
    // A number of 0 or below would not name a single process in the checks that follow.
    ASSERT_GT(script, 0);
    // The script itself has exited; its job still runs in the group.
    ASSERT_TRUE(waitUntil([&] { return processGone(script); }));
    // A timeout is the expected answer: the script has already exited with 0, but the run lasts as
    // long as its job.
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_TRUE(executor_->stop(jobs).has_value());
    const ExecutionResult stopped = run.get();
    EXPECT_EQ(stopped.status, RunStatus::Stopped);
    EXPECT_EQ(stopped.output, "started");
    // The group keeps the number of the script that led it, even after that process has exited.
    EXPECT_TRUE(talvane::testing::groupMembers(script).empty());
}

// A daemon that left the run's group and still writes to the run's pipes
// lives on after the run has ended: what it writes is drained, not refused.
TEST_F(ExecutorTest, ADaemonThatWritesAfterTheRunEndsLivesOn) {
    // 80 rounds of 0.05 s make about 4 s of writing to both streams. If the reading ends of the
    // pipes were closed, a write would raise SIGPIPE and the loop could die before it writes
    // "finished".
    const std::int64_t id = addScript(
        "writer", "setsid sh -c 'echo $$ > \"" + path("writer.pid") +
                      "\"; i=0; while [ $i -lt 80 ]; do echo tick; echo tock >&2; sleep 0.05; "
                      "i=$((i+1)); done; echo finished > \"" +
                      path("writer.done") + "\"' &\necho started");
    const ExecutionResult r = execute(id);
    expectResult(r, RunStatus::Success, "执行成功", 0, "");
    ASSERT_TRUE(waitUntil([&] { return !readText(path("writer.pid")).empty(); }));
    const pid_t daemon = std::stoi(readText(path("writer.pid")));
    // The run ended while the daemon still had ticks to write (4 s of them).
    EXPECT_FALSE(processGone(daemon));
    ASSERT_TRUE(waitUntil([&] { return readText(path("writer.done")) == "finished\n"; },
                          std::chrono::seconds(20)))
        << "the daemon died before it finished writing";
}

// Chinese output read in 64 KiB chunks: no character is ever cut in two.
TEST_F(ExecutorTest, MultiByteOutputSurvivesEveryReadBoundary) {
    std::string text;
    // Each of the four characters takes 3 bytes. A full chunk of 65,536 bytes is 21,845 characters
    // and one byte more, so it ends inside a character, and that rest must be carried over to the
    // next chunk.
    for (int i = 0; i < 60000; ++i) text += "中文输出";  // 720,000 bytes
    dir_.write("chinese.txt", text);
    const std::int64_t id = addScript("cat", "cat '" + path("chinese.txt") + "'");
    const ExecutionResult r = execute(id);
    expectResult(r, RunStatus::Success, "执行成功", 0, "");
    std::string streamed;
    for (const ExecutionEvent& e : events_.eventsFor(id)) {
        if (e.kind != "output") continue;
        // Valid text passes through unchanged, so equality means that the event holds no broken
        // character.
        EXPECT_EQ(toValidUtf8(e.text), e.text);
        streamed += e.text;
    }
    EXPECT_EQ(streamed, text);
    EXPECT_EQ(toValidUtf8(r.output), r.output);
    // The events carry the whole text, while the result keeps only its tail behind a mark. That
    // cut must not split a character either.
    EXPECT_TRUE(r.output.starts_with("\u2026\n")) << r.output.substr(0, 16);
}

TEST_F(ExecutorTest, ManyRunsLeakNoDescriptorsAndNoZombies) {
    const std::int64_t ok = addScript("ok", "echo fine; echo warn >&2");
    const std::int64_t bad = addScript("bad", "exit 7");
    const std::int64_t missing = addEntry("missing", "no-such-command-anywhere");
    const std::int64_t slow = addScript("slow", "echo ready; sleep 30");
    // Warm up: the first run creates lazily opened library state.
    execute(ok);
    const std::size_t before = talvane::testing::openDescriptors(::getpid()).size();

    for (int round = 0; round < 10; ++round) {
        std::vector<std::future<ExecutionResult>> runs;
        // Three starts of the same entry at once, so some may be refused as already running. The
        // results are not checked; the point is that each kind of ending cleans up after itself.
        for (int i = 0; i < 3; ++i) runs.push_back(executeAsync(ok));
        runs.push_back(executeAsync(bad));
        runs.push_back(executeAsync(missing));
        runs.push_back(executeAsync(9999));
        for (auto& run : runs) run.get();
    }
    auto stopped = executeAsync(slow);
    ASSERT_TRUE(events_.waitForText(slow, "ready"));
    ASSERT_TRUE(executor_->stop(slow).has_value());
    EXPECT_EQ(stopped.get().status, RunStatus::Stopped);

    // By now runs have succeeded, failed, not started, had no entry or been stopped, and none may
    // leave a pipe end open.
    EXPECT_EQ(talvane::testing::openDescriptors(::getpid()).size(), before);
    // A child that has ended but was not waited for would still be a child of this process.
    EXPECT_EQ(talvane::testing::childrenOf(::getpid()), std::vector<testing::ProcessInfo>{});
}

// Launches nothing and reports success, as a terminal that took the command.
class AcceptingTerminal : public TerminalLauncher {
public:
    Status launch(const PreparedCommand&) override { return ok(); }
};

TEST_F(ExecutorTest, EveryRunThatReadItsEntryIsRecordedInTheHistory) {
    // Set before the first run, so that the terminal entry opens no real window.
    executor_->setTerminalLauncher(std::make_unique<AcceptingTerminal>());
    const std::int64_t good = addScript("good", "echo out; echo err >&2");
    const std::int64_t bad = addScript("bad", "echo partial; exit 3");
    const std::int64_t unstartable = addEntry("nothing", "echo hi");
    const std::int64_t terminal = addEntry("term", "/bin/true", "", "", true);
    const std::int64_t stopped = addScript("stopped", "trap '' TERM; echo ready; sleep 30");

    struct Case {
        std::int64_t id;
        ExecutionResult result;
        std::string output;
    };
    // The elements of a braced list are evaluated from left to right, so these runs follow one
    // another.
    std::vector<Case> cases = {
        {good, execute(good), "out\nerr"},
        {bad, execute(bad), "partial"},
        {unstartable, execute(unstartable), ""},
        {terminal, execute(terminal), ""},
    };
    auto run = executeAsync(stopped);
    ASSERT_TRUE(events_.waitForText(stopped, "ready"));
    ASSERT_TRUE(executor_->stop(stopped));
    cases.push_back({stopped, run.get(), "ready"});
    (void)execute(9999);  // no entry, no record

    // Records are written after the result is returned, so they may still be pending here.
    executor_->flushHistory();
    for (const Case& c : cases) {
        const auto records = catalog_->runHistory(c.id, 0);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 1u) << c.id;
        const RunRecord& r = records->front();
        const Entry entry = *catalog_->getEntry(c.id);
        EXPECT_EQ(r.entryName, entry.name);
        EXPECT_EQ(runStatusText(r.status), runStatusText(c.result.status)) << entry.name;
        EXPECT_EQ(r.exitCode, c.result.exitCode) << entry.name;
        EXPECT_EQ(r.error, c.result.error) << entry.name;
        EXPECT_EQ(r.output, c.output) << entry.name;
        // The times have to be those of the result itself, not taken anew when the record is
        // written.
        EXPECT_EQ(r.startedAt, c.result.startedAt);
        EXPECT_EQ(r.endedAt, c.result.endedAt);
        EXPECT_EQ(r.durationMs, c.result.durationMs);
    }
    EXPECT_EQ(cases[0].result.status, RunStatus::Success);
    EXPECT_EQ(cases[1].result.error, "exit status 3");
    EXPECT_EQ(cases[2].result.message, "无法启动");
    EXPECT_EQ(cases[3].result.message, "已在终端中启动");
    EXPECT_EQ(cases[4].result.status, RunStatus::Stopped);

    // A long output is kept as the result keeps it: the tail with its mark.
    const std::int64_t chatty = addScript(
        "chatty", "i=0; while [ $i -lt 2000 ]; do echo line-$i-xxxxxxxx; i=$((i+1)); done");
    const ExecutionResult loud = execute(chatty);
    executor_->flushHistory();
    const auto tail = catalog_->runHistory(chatty, 1);
    ASSERT_TRUE(tail && tail->size() == 1u);
    EXPECT_EQ(tail->front().output, loud.output);
    EXPECT_TRUE(tail->front().output.starts_with("\xE2\x80\xA6\n"));
    // The tail has at most 12,288 bytes. The mark in front of it adds three bytes and a newline,
    // hence the 4.
    EXPECT_LE(tail->front().output.size(), 12288u + 4u);
}

TEST_F(ExecutorTest, ALockedDatabaseNeitherHoldsNorChangesTheResult) {
    const std::int64_t id = addScript("locked", "echo ready; while [ ! -e '" + path("go") +
                                                    "' ]; do sleep 0.02; done; echo done");
    auto run = executeAsync(id);
    ASSERT_TRUE(events_.waitForText(id, "ready"));
    // Another process holds the write lock while the run ends.
    SQLite::Database other((dir_.path() / "talvane.db").string(), SQLite::OPEN_READWRITE);
    // Taken only after "ready", when the click has already been recorded. Of this run's writes,
    // only the history record meets the lock.
    other.exec("BEGIN IMMEDIATE");
    other.exec("UPDATE groups SET updated_at = updated_at");
    dir_.write("go", "");
    // The answer comes while the lock is still held: the history write does
    // not stand between the run and its result.
    const ExecutionResult r = run.get();
    expectResult(r, RunStatus::Success, "执行成功", 0, "");
    EXPECT_EQ(r.output, "ready\ndone");
    // Must come before flushHistory, which would otherwise wait for a write that this same thread
    // is blocking.
    other.exec("COMMIT");
    executor_->flushHistory();
    const auto records = catalog_->runHistory(id, 0);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().output, "ready\ndone");

    // A write that fails is logged, and the run's result stays as it was.
    const std::int64_t gone =
        addScript("gone", "echo ready; while [ ! -e '" + path("go2") + "' ]; do sleep 0.02; done");
    // Capturing starts only here, so the single line expected below comes from the second run.
    talvane::testing::StderrCapture captured;
    auto second = executeAsync(gone);
    ASSERT_TRUE(events_.waitForText(gone, "ready"));
    // The entry is deleted while its script runs. A history record refers to its entry by a
    // foreign key, so the later insert is refused.
    ASSERT_TRUE(catalog_->deleteEntry(gone));
    dir_.write("go2", "");
    expectResult(second.get(), RunStatus::Success, "执行成功", 0, "");
    // The failure is logged by the write itself, so the write has to be over before the lines are
    // read.
    executor_->flushHistory();
    const auto lines = captured.lines();
    // An ASSERT, because the next check reads the first line and needs it to exist.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(talvane::testing::logMessage(lines[0]),
              "写入运行历史失败: FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace talvane
