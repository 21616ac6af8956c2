/*
 * Starts real child processes, mostly small /bin/sh scripts, and checks how they are spawned,
 * signalled, read and reaped. Most tests go through runToEnd, which spawns from a SpawnOptions,
 * pumps both pipes until the child has ended and its streams are closed or given up, then waits
 * for the exit report. The tests about process groups and deadlines hold the ChildProcess
 * themselves, because they need its pid or its destructor. Scripts print what they see of their
 * own state, and the test compares that text with what the parent set up.
 */
#include "execution/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "exec_test_util.h"
#include "execution/output_pump.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using talvane::testing::TempDir;

// What one finished run left behind. With abandoned set, out and err hold only what arrived before
// the pump gave up on a stream that was still open.
struct Captured {
    ExitReport report;
    std::string out;
    std::string err;
    bool abandoned = false;
};

// The pump must come before wait(): a child that fills a pipe nobody reads would never exit. The
// grace bounds how long streams may stay open after the exit, so a test with a surviving
// descendant can shorten it.
Captured runToEnd(SpawnOptions options, std::chrono::milliseconds grace = std::chrono::seconds(2)) {
    auto child = ChildProcess::spawn(options);
    EXPECT_TRUE(child.has_value()) << child.error().message;
    Captured captured;
    // EXPECT_TRUE records a failure but does not return, and ASSERT_TRUE cannot be used in a
    // function that returns a value, so this return keeps *child from being used without a child.
    if (!child) return captured;
    PumpLimits limits;
    limits.drainGrace = grace;
    const PumpOutcome outcome = pumpChildOutput(
        *child, [&](std::string_view c) { captured.out.append(c); },
        [&](std::string_view c) { captured.err.append(c); }, limits);
    EXPECT_TRUE(outcome.exit.has_value());
    captured.abandoned = outcome.streamsAbandoned;
    captured.report = child->wait();
    // The exit the pump noticed and the one wait() returns must agree, so asking twice about one
    // child gives one answer.
    EXPECT_EQ(captured.report.text(), outcome.exit->text());
    return captured;
}

SpawnOptions spawnOf(std::string program, std::vector<std::string> argv = {},
                     std::string workingDirectory = "") {
    SpawnOptions options;
    options.program = std::move(program);
    options.argv = std::move(argv);
    options.workingDirectory = std::move(workingDirectory);
    return options;
}

// The script is a single argument after -c, so its quotes and spaces reach the shell unchanged;
// the first argv element is only the name the shell sees for itself.
SpawnOptions shell(const std::string& script) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.argv = {"sh", "-c", script};
    return options;
}

// In the scripts $$ is the shell's own pid, so the kill ends the spawned child itself and the
// report must name a signal instead of an exit status.
TEST(Process, ReportsHowTheChildEnded) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"exit 0", "exit status 0"},         {"exit 3", "exit status 3"},
        {"exit 255", "exit status 255"},     {"kill -TERM $$", "signal: terminated"},
        {"kill -KILL $$", "signal: killed"}, {"kill -INT $$", "signal: interrupt"},
        {"kill -HUP $$", "signal: hangup"},
    };
    for (const auto& [script, text] : cases) {
        const Captured c = runToEnd(shell(script));
        EXPECT_EQ(c.report.text(), text) << script;
        EXPECT_EQ(c.report.success(), script == "exit 0") << script;
    }
    EXPECT_EQ(signalDescription(6), "aborted");
    EXPECT_EQ(signalDescription(11), "segmentation fault");
    // A number without a name of its own falls back to "signal N".
    EXPECT_EQ(signalDescription(40), "signal 40");
}

TEST(Process, ChildStartsClean) {
    // What the parent has that the child must not get: a descriptor without
    // close-on-exec, an ignored SIGPIPE, a blocked SIGUSR1.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // A result below 3 would take the place of a standard stream, which the child has anyway, and
    // the descriptor list could not show a leak.
    ASSERT_GE(leaked, 3);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigset_t oldMask;
    ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    TempDir dir;
    // Each command prints one line, in the order of the getline calls below; the bare echo ends
    // the line that tr joined. Fields 5 and 6 of /proc/PID/stat are the process group and the
    // session. The ls and grep processes report on themselves, which works because descriptors,
    // the signal mask and ignored signals pass through exec.
    SpawnOptions options = shell(
        "ls -1 /proc/self/fd | tr '\\n' ' '; echo;"
        "grep -E '^(SigBlk|SigIgn)' /proc/self/status;"
        "readlink /proc/self/fd/0; pwd; echo \"$TALVANE_X\";"
        "cut -d' ' -f5 /proc/$$/stat; echo $$; cut -d' ' -f6 /proc/$$/stat");
    options.workingDirectory = dir.path().string();
    // This list replaces the inherited environment, so PATH has to be given for the shell to find
    // ls, grep and the rest.
    options.environment = std::vector<std::string>{"TALVANE_X=set", "PATH=/usr/bin:/bin"};
    const Captured c = runToEnd(options);

    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(leaked);

    std::istringstream lines(c.out);
    std::string fds, blocked, ignored, in, cwd, env, pgid, pid, session;
    std::getline(lines, fds);
    std::getline(lines, blocked);
    std::getline(lines, ignored);
    std::getline(lines, in);
    std::getline(lines, cwd);
    std::getline(lines, env);
    std::getline(lines, pgid);
    std::getline(lines, pid);
    std::getline(lines, session);
    EXPECT_EQ(fds, "0 1 2 3 ");  // 3: the folder ls reads
    EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
    // glibc's posix_spawn leaves its two reserved signals (32 and 33, which
    // no program can use through glibc) ignored; every other is at default.
    ASSERT_TRUE(ignored.starts_with("SigIgn:\t")) << ignored;
    // Signal n is bit n-1 of the mask, so 32 and 33 are bits 31 and 32, together 0x180000000. An
    // inherited ignored SIGPIPE (13) would leave 0x1000 and fail here. substr(8) skips "SigIgn:"
    // and the tab.
    EXPECT_EQ(std::stoull(ignored.substr(8), nullptr, 16) & ~0x180000000ull, 0u) << ignored;
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(cwd, dir.path().string());
    EXPECT_EQ(env, "set");
    EXPECT_EQ(pgid, pid);     // leads its own group
    EXPECT_NE(session, pid);  // same session as ours
    EXPECT_EQ(session, std::to_string(::getsid(0)));
    EXPECT_EQ(c.report.text(), "exit status 0");
}

TEST(Process, ProgramOnlyVariablesStayWithTheProgram) {
    // A variable the user set already stays theirs: set again as program-only,
    // it keeps its value and children still inherit it.
    ::setenv("TALVANE_TEST_USERS", "theirs", 1);
    setProgramOnlyVariable("TALVANE_TEST_USERS", "ours");
    setProgramOnlyVariable("TALVANE_TEST_OWN", "ours");
    EXPECT_STREQ(std::getenv("TALVANE_TEST_OWN"), "ours");
    EXPECT_STREQ(std::getenv("TALVANE_TEST_USERS"), "theirs");

    // The form ${NAME-unset} prints "unset" only when the variable is absent, so a variable passed
    // on with an empty value would show as a difference.
    const std::string script = "echo \"${TALVANE_TEST_OWN-unset} ${TALVANE_TEST_USERS-unset}\"";
    EXPECT_EQ(runToEnd(shell(script)).out, "unset theirs\n");  // inherited environment
    SpawnOptions built = shell(script);
    built.environment = currentEnvironment();  // what a run's environment is made from
    EXPECT_EQ(runToEnd(built).out, "unset theirs\n");
    // A given list is the child's as it stands: an entry may set the same
    // name for its own runs.
    SpawnOptions given = shell(script);
    given.environment = std::vector<std::string>{"TALVANE_TEST_OWN=entry's", "PATH=/usr/bin:/bin"};
    EXPECT_EQ(runToEnd(given).out, "entry's unset\n");
}

TEST(Process, NewSessionAndNullOutputs) {
    // A process that starts a session has its own pid as session id, so the two printed numbers
    // are equal only if newSession took effect.
    SpawnOptions options = shell("echo $$ $(cut -d' ' -f6 /proc/$$/stat); echo gone >&2");
    options.newSession = true;
    options.stderrMode = ChildOutput::Null;
    const Captured c = runToEnd(options);
    std::istringstream words(c.out);
    std::string pid, session;
    words >> pid >> session;
    EXPECT_EQ(pid, session);
    EXPECT_EQ(c.err, "");
}

TEST(Process, StartFailuresNameTheOperation) {
    TempDir dir;
    const std::string d = dir.path().string();
    dir.write("plain", "echo hi\n", 0644);
    // The literal is split after \x7f because E is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    dir.write("noshebang",
              "\x7f"
              "ELFbroken",
              0755);
    dir.write("badinterp", "#!/no/such/interpreter -x\n", 0755);
    // The kernel takes the carriage return as part of the interpreter's name and looks for
    // "/bin/sh\r", hence "no such file" for a script that exists.
    dir.write("crlf", "#!/bin/sh\r\necho hi\r\n", 0755);
    // Failures of exec and chdir must come back from spawn itself, not as a child that exits
    // early. The last case passes the length 3 so that the NUL stays inside the argument; exec
    // takes C strings and could not carry it.
    const std::vector<std::pair<SpawnOptions, std::string>> cases = {
        {spawnOf(d + "/missing"), "fork/exec " + d + "/missing: no such file or directory"},
        {spawnOf(d + "/plain"), "fork/exec " + d + "/plain: permission denied"},
        {spawnOf(d), "fork/exec " + d + ": permission denied"},
        {spawnOf(d + "/noshebang"), "fork/exec " + d + "/noshebang: exec format error"},
        {spawnOf(d + "/badinterp"), "fork/exec " + d +
                                        "/badinterp: no such file or directory"
                                        "（解释器 /no/such/interpreter 不存在）"},
        {spawnOf(d + "/crlf"),
         "fork/exec " + d +
             "/crlf: no such file or directory"
             "（首行以回车符结尾：脚本使用 Windows 换行符（CRLF），请转换为 LF）"},
        {spawnOf("/bin/true", {}, d + "/nowhere"),
         "chdir " + d + "/nowhere: no such file or directory"},
        {spawnOf("/bin/true", {"true", std::string("a\0b", 3)}),
         "fork/exec /bin/true: invalid argument"},
    };
    for (const auto& [options, text] : cases) {
        const auto child = ChildProcess::spawn(options);
        ASSERT_FALSE(child.has_value()) << text;
        EXPECT_EQ(child.error().message, text);
    }
}

TEST(Process, SignalsTheWholeGroupButNeverPidZeroOrBelow) {
    // To the kill calls, 0 stands for the caller's own group and -1 for every process it may
    // signal, so such ids must be refused before any signal is sent.
    EXPECT_FALSE(signalProcessGroup(0, SIGTERM).has_value());
    EXPECT_FALSE(signalProcessGroup(-1, SIGTERM).has_value());

    auto child = ChildProcess::spawn(shell("sleep 60 | sleep 61 & sleep 62 & echo ready; wait"));
    ASSERT_TRUE(child.has_value());
    char ready[6] = {};
    // The shell prints "ready" and a line feed, 6 bytes, only after starting its background jobs.
    // Waiting for them makes sure the SIGTERM meets a group with several members.
    ASSERT_EQ(::read(child->stdoutPipe().get(), ready, sizeof ready), 6);
    ASSERT_TRUE(signalProcessGroup(child->pid(), SIGTERM).has_value());
    PumpLimits limits;
    const PumpOutcome outcome = pumpChildOutput(*child, {}, {}, limits);
    // The streams reached their end: every member of the group was gone.
    EXPECT_FALSE(outcome.streamsAbandoned);
    EXPECT_EQ(child->wait().text(), "signal: terminated");
    // Signalling a group that is gone is no failure.
    EXPECT_TRUE(signalProcessGroup(child->pid(), SIGTERM).has_value());
}

TEST(Process, GivesUpStreamsHeldByADescendantThatLeftTheGroup) {
    TempDir dir;
    const std::string pidFile = (dir.path() / "daemon.pid").string();
    // setsid moves the inner shell out of the group while it still holds both pipes, and exec
    // keeps its pid, so the file names the sleep. End of file would take 300 seconds; the 300 ms
    // grace ends the reading instead.
    const Captured c = runToEnd(
        shell("setsid sh -c 'echo $$ > " + pidFile + "; exec sleep 300' & echo started; exit 4"),
        std::chrono::milliseconds(300));
    EXPECT_EQ(c.out, "started\n");
    EXPECT_TRUE(c.abandoned);
    EXPECT_EQ(c.report.text(), "exit status 4");
    const pid_t daemon = std::stoi(talvane::testing::readText(pidFile));
    // Checked before the kill, since a pid of 0 or -1 there would signal far more than the one
    // process.
    ASSERT_GT(daemon, 0);
    ::kill(daemon, SIGKILL);
}

TEST(Process, StopsAtTheDeadlineAndTheOwnerKillsAnUnreapedChild) {
    // Kept outside the block because the ChildProcess that knows it is destroyed at the block's
    // end.
    pid_t pid = 0;
    {
        auto child = ChildProcess::spawn(shell("sleep 300"));
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
        PumpLimits limits;
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        const PumpOutcome outcome = pumpChildOutput(*child, {}, {}, limits);
        EXPECT_FALSE(outcome.exit.has_value());
    }  // the owner goes: SIGKILL to the group, then reaped
    EXPECT_TRUE(talvane::testing::processGone(pid));
    // A killed but unreaped child would still be listed here as a zombie.
    for (const auto& child : talvane::testing::childrenOf(::getpid())) EXPECT_NE(child.pid, pid);
}

TEST(Process, ReadsLargeOutputOnBothStreams) {
    // Both amounts are far beyond what a pipe holds, and stdout is written in full before stderr
    // starts. A reader that waited for the end of stderr first would leave the child blocked on
    // stdout.
    const Captured c = runToEnd(shell(
        "head -c 3000000 /dev/zero | tr '\\0' a; head -c 1000000 /dev/zero | tr '\\0' b >&2"));
    EXPECT_EQ(c.out, std::string(3000000, 'a'));
    EXPECT_EQ(c.err, std::string(1000000, 'b'));
}

}  // namespace
}  // namespace talvane
