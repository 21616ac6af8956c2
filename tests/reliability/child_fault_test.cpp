// Children that misbehave, run through the service in this process: each
// run must end with the right result and nothing may hang. Also what every
// child starts with: default signal dispositions, an empty signal mask and
// only descriptors 0, 1 and 2 (and 3, its entry's run lock), whatever state
// this process is in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "execution/executor.h"
#include "execution/login_path.h"
#include "execution/tail_buffer.h"
#include "ports/event_sink.h"
#include "reliability_support.h"
#include "service/launcher_service.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

class ChildFaults : public ::testing::Test {
protected:
    ChildFaults() : shell_("SHELL", "/nonexistent/login-shell") {
        resetUserShellPathCacheForTesting();
        auto service = LauncherService::createAt((dir_ / "talvane.db").string());
        if (!service) throw std::runtime_error(service.error().message);
        service_ = std::move(*service);
        service_->attachShell(ShellHandle{&events_, nullptr, nullptr, nullptr});
    }

    std::int64_t addScript(const std::string& name, const std::string& body) {
        const auto path = dir_.write(name + ".sh", "#!/bin/sh\n" + body + "\n", 0755);
        EntryInput input;
        input.groupId = 1;
        input.name = name;
        input.scriptPath = path.string();
        auto entry = service_->CreateEntry(input);
        EXPECT_TRUE(entry.has_value());
        return entry ? entry->id : 0;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The pid a script wrote to a file, once it is there.
    pid_t pidFrom(const std::string& file) {
        pid_t pid = 0;
        testing::waitUntil([&] {
            std::ifstream in(file);
            return static_cast<bool>(in >> pid);
        });
        return pid;
    }

    ScopedEnv shell_;
    TempDir dir_;
    testing::RecordingSink events_;
    std::unique_ptr<LauncherService> service_;
};

TEST_F(ChildFaults, ClosesItsOutputEarly) {
    // Only stdout closed: stderr still flows, the exit status counts.
    const std::int64_t closesOut =
        addScript("closes-out", "exec 1>&-\necho to-stderr >&2\nsleep 1\necho late >&2\nexit 3");
    const ExecutionResult r1 = service_->ExecuteEntry(closesOut);
    EXPECT_EQ(r1.status, RunStatus::Failed);
    EXPECT_EQ(r1.exitCode, 3);
    EXPECT_EQ(r1.error, "exit status 3");
    EXPECT_EQ(r1.output, "to-stderr\nlate");

    // Both closed, then a second of work: the run waits for the process, not
    // for the end of its streams.
    const std::string marker = path("done-marker");
    const std::int64_t closesAll =
        addScript("closes-all", "exec >&- 2>&-\nsleep 1\n: > '" + marker + "'\nexit 0");
    const ExecutionResult r2 = service_->ExecuteEntry(closesAll);
    EXPECT_EQ(r2.status, RunStatus::Success);
    EXPECT_EQ(r2.output, "");
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(ChildFaults, WritesOneGibibyte) {
    // Straight through the executor with a counting sink: the point is the
    // pipe and the tail, not encoding a gibibyte of events.
    const long mib = testing::envNumber("TALVANE_RELIABILITY_BIG_OUTPUT_MIB", 1024);
    const std::uint64_t bytes = static_cast<std::uint64_t>(mib) << 20;
    std::mutex mutex;  // guards the counts
    std::uint64_t seen = 0;
    std::uint64_t events = 0;
    Executor executor(service_->catalog(), [&](const ExecutionEvent& event) {
        if (event.kind != "output") return;
        const std::lock_guard lock(mutex);
        seen += event.text.size();
        ++events;
    });
    const std::int64_t id = addScript("big", "head -c " + std::to_string(bytes) + " /dev/zero");
    const auto start = std::chrono::steady_clock::now();
    const ExecutionResult r = executeCatalogEntry(service_->catalog(), executor, id);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, RunStatus::Success) << r.error;
    EXPECT_EQ(seen, bytes);
    EXPECT_EQ(r.output, "\u2026\n" + std::string(TailBuffer::kCapacity, '\0'));
    std::cout << "[ figures  ] " << mib << " MiB in " << events << " chunks, " << seconds << " s ("
              << static_cast<double>(mib) / seconds << " MiB/s)\n";
}

TEST_F(ChildFaults, DaemonThatKeepsThePipe) {
    // Leaves the process group (a session of its own) and keeps stdout and
    // stderr open for a minute; its parent exits at once.
    const std::string pidFile = path("daemon.pid");
    const std::int64_t id = addScript(
        "daemon", "setsid sh -c 'echo $$ > \"$1\"; echo daemon-up; exec sleep 60' daemon '" +
                      pidFile + "' &\necho started");
    const ExecutionResult r = service_->ExecuteEntry(id);
    const pid_t daemon = pidFrom(pidFile);
    ASSERT_GT(daemon, 0);
    // The run ended with its process (after the drain grace), not with the
    // daemon, which still runs in a session of its own.
    EXPECT_EQ(r.status, RunStatus::Success);
    EXPECT_NE(r.output.find("started"), std::string::npos) << r.output;
    EXPECT_EQ(::kill(daemon, 0), 0);
    EXPECT_EQ(::getsid(daemon), daemon);
    ::kill(daemon, SIGKILL);
}

TEST_F(ChildFaults, ForksTwoHundredChildren) {
    const std::string loop = "i=0\nwhile [ $i -lt 200 ]; do sleep %s & i=$((i+1)); done\n";
    const auto script = [&](const std::string& sleep, const std::string& rest) {
        std::string body = loop;
        body.replace(body.find("%s"), 2, sleep);
        return body + rest;
    };

    // Waits for all of them.
    const std::int64_t waits = addScript("waits", script("0.5", "wait\necho 200 done"));
    const ExecutionResult r1 = service_->ExecuteEntry(waits);
    EXPECT_EQ(r1.status, RunStatus::Success);
    EXPECT_EQ(r1.output, "200 done");

    // Exits while all 200 still run in its group and hold its pipe: they are
    // still part of the run, which ends with the last of them, with the
    // parent's status.
    const std::string leaverPid = path("leaver.pid");
    const std::int64_t leaves =
        addScript("leaves", script("1", "echo $$ > '" + leaverPid + "'\necho parent done\nexit 0"));
    const ExecutionResult r2 = service_->ExecuteEntry(leaves);
    EXPECT_EQ(r2.status, RunStatus::Success);
    EXPECT_EQ(r2.output, "parent done");
    EXPECT_GE(r2.durationMs, 1000);
    const pid_t group = pidFrom(leaverPid);
    ASSERT_GT(group, 0);
    EXPECT_TRUE(testing::groupMembers(group).empty());

    // Stopped with all 200 running: the whole group ends.
    const std::string stoppedPid = path("stopped.pid");
    const std::int64_t stopped =
        addScript("stopped", script("60", "echo $$ > '" + stoppedPid + "'\nwait"));
    auto run = std::async(std::launch::async, [&] { return service_->ExecuteEntry(stopped); });
    const pid_t stoppedGroup = pidFrom(stoppedPid);
    ASSERT_GT(stoppedGroup, 0);
    ASSERT_TRUE(
        testing::waitUntil([&] { return testing::groupMembers(stoppedGroup).size() == 201u; }));
    ASSERT_TRUE(service_->StopEntry(stopped).has_value());
    const ExecutionResult r3 = run.get();
    EXPECT_EQ(r3.status, RunStatus::Stopped);
    EXPECT_TRUE(testing::waitUntil([&] { return testing::groupMembers(stoppedGroup).empty(); }))
        << testing::groupMembers(stoppedGroup).size() << " still in the group";
}

// Restores what the test changed in this process's signal state.
class SignalStateGuard {
public:
    SignalStateGuard() {
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, nullptr, &saved_[sig]);
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask_);
    }
    ~SignalStateGuard() {
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &saved_[sig], nullptr);
        ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }
    SignalStateGuard(const SignalStateGuard&) = delete;
    SignalStateGuard& operator=(const SignalStateGuard&) = delete;

private:
    struct sigaction saved_[NSIG] = {};
    sigset_t mask_{};
};

TEST_F(ChildFaults, ChildrenStartClean) {
    const std::int64_t probe = [&] {
        EntryInput input;
        input.groupId = 1;
        input.name = "probe";
        input.scriptPath = testing::helperPath();
        input.arguments = "probe";
        return service_->CreateEntry(input)->id;
    }();
    const std::int64_t pipeline = addScript("pipeline", "yes | head -1");

    // This process at its worst: descriptors without close-on-exec, ignored
    // and blocked signals in the thread that starts the child.
    const int stray = ::open("/dev/null", O_RDONLY);
    int strayPipe[2];
    ASSERT_EQ(::pipe(strayPipe), 0);
    ExecutionResult probed;
    ExecutionResult piped;
    {
        SignalStateGuard guard;
        for (const int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGUSR2, SIGHUP}) ::signal(sig, SIG_IGN);
        sigset_t block;
        sigemptyset(&block);
        for (const int sig : {SIGTERM, SIGUSR1, SIGCHLD, SIGALRM}) sigaddset(&block, sig);
        ::pthread_sigmask(SIG_BLOCK, &block, nullptr);
        probed = service_->ExecuteEntry(probe);
        piped = service_->ExecuteEntry(pipeline);
    }
    ::close(stray);
    ::close(strayPipe[0]);
    ::close(strayPipe[1]);

    ASSERT_EQ(probed.status, RunStatus::Success) << probed.error;
    const json report = json::parse(probed.output);
    EXPECT_EQ(report["blocked"], json::array());
    EXPECT_EQ(report["ignored"], json::array());
    // 0-2, and 3: the entry's run lock, which the run's processes keep.
    ASSERT_EQ(report["fds"].size(), 4u) << report.dump();
    EXPECT_EQ(report["fds"]["0"], "/dev/null");
    EXPECT_EQ(report["fds"]["1"].get<std::string>().rfind("pipe:", 0), 0u);
    EXPECT_EQ(report["fds"]["2"].get<std::string>().rfind("pipe:", 0), 0u);
    EXPECT_EQ(report["fds"]["3"],
              (dir_.path() / "runs" / (std::to_string(probe) + ".lock")).string());
    EXPECT_EQ(report["pgid"], report["pid"]);  // a process group of its own
    EXPECT_NE(report["sid"], report["pid"]);   // but not a session

    // With SIGPIPE at its default, `yes` ends silently as soon as `head` has
    // its line.
    EXPECT_EQ(piped.status, RunStatus::Success);
    EXPECT_EQ(piped.output, "y");
    EXPECT_EQ(events_.outputText(pipeline, "stderr"), "");
}

}  // namespace
}  // namespace talvane
