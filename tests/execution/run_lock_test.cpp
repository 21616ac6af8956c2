#include "execution/run_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "core/texts.h"
#include "exec_test_util.h"
#include "execution/executor.h"
#include "execution/process.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;

// A process of the test's own that holds the flock of a file, as what is
// left of a run does once its starter is gone: in a session of its own
// (detached: in no group a lock names) or leading a group of its own. Killed
// and reaped when the object goes away.
class FlockHolder {
public:
    FlockHolder(const std::string& path, bool detached) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        const char* file = path.c_str();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls between fork and exit.
            if (detached ? ::setsid() < 0 : ::setpgid(0, 0) != 0) ::_exit(1);
            const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            if (::write(ready[1], "1", 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        holding_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~FlockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    FlockHolder(const FlockHolder&) = delete;
    FlockHolder& operator=(const FlockHolder&) = delete;

    pid_t pid() const { return pid_; }
    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// A started child that leads its own process group (the test's stand-in
// for an unrelated program), its group killed when the object goes away.
class Group {
public:
    explicit Group(const std::string& script) {
        SpawnOptions options;
        options.program = "/bin/sh";
        options.argv = {"sh", "-c", script};
        options.stdoutMode = ChildOutput::Null;
        options.stderrMode = ChildOutput::Null;
        auto spawned = ChildProcess::spawn(options);
        if (!spawned) return;
        child_.emplace(std::move(*spawned));
        pgid_ = child_->pid();
    }
    ~Group() {
        if (pgid_ > 0) (void)signalProcessGroup(pgid_, SIGKILL);
    }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    pid_t id() const { return pgid_; }
    ChildProcess& leader() { return *child_; }
    bool started() const { return pgid_ > 0; }

private:
    std::optional<ChildProcess> child_;
    pid_t pgid_ = -1;
};

// A process id that was used and is free again (a starter that is gone).
pid_t goneProcess() {
    SpawnOptions options;
    options.program = "/bin/true";
    options.argv = {"true"};
    auto child = ChildProcess::spawn(options);
    if (!child) return 0;
    (void)child->wait();
    return child->pid();
}

// The folder the locks are kept in, as the program makes it.
std::string makeRunsFolder(const testing::TempDir& dir) {
    std::string folder = (dir / "runs").string();
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

TEST(RunLocks, OneHolderPerEntryNamedInItsFileUntilItLetsGo) {
    testing::TempDir dir;
    const RunLocks locks((dir / "runs").string());
    std::optional<RunLock> lock;
    {
        auto taken = locks.acquire(7);
        ASSERT_TRUE(taken) << taken.error().message;
        lock.emplace(std::move(*taken));
    }
    ASSERT_TRUE(locks.holder(7));
    EXPECT_EQ(locks.holder(7)->processGroup, 0);  // still starting
    EXPECT_EQ(locks.holder(7)->starter, ::getpid());
    EXPECT_FALSE(locks.holder(8));

    // The run's child keeps the locked file open as its descriptor 3.
    SpawnOptions options;
    options.program = "/bin/sleep";
    options.argv = {"sleep", "300"};
    options.inheritFd = lock->fd();
    std::optional<ChildProcess> child;
    {
        auto spawned = ChildProcess::spawn(options);
        ASSERT_TRUE(spawned) << spawned.error().message;
        child.emplace(std::move(*spawned));
    }
    ASSERT_TRUE(lock->setProcessGroup(child->pid(), "2026-01-02T03:04:05Z"));
    // Made for the lock, for this user only.
    EXPECT_EQ(fs::status(dir / "runs").permissions(), fs::perms::owner_all);
    // The program opens and closes files of its own while it starts (the
    // locale's), so its descriptors are sampled until one sample holds
    // nothing past 3: an inherited descriptor would be in every sample.
    std::map<int, std::string> fds;
    testing::waitUntil(
        [&] {
            fds = testing::openDescriptors(child->pid());
            return !fds.empty() && fds.rbegin()->first <= 3;
        },
        std::chrono::seconds(5));
    ASSERT_TRUE(fds.contains(3));
    EXPECT_EQ(fds.at(3), locks.pathOf(7));
    EXPECT_FALSE(fds.contains(4));

    // Another start of the entry is refused, in this process as in any.
    const auto second = locks.acquire(7);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::AlreadyRunning);
    EXPECT_EQ(second.error().message, "该入口正在运行，请先终止当前进程");
    const auto held = locks.held();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].first, 7);
    EXPECT_EQ(held[0].second.processGroup, child->pid());
    EXPECT_EQ(held[0].second.startedAt, "2026-01-02T03:04:05Z");
    // The group's leader is named by its start too.
    ASSERT_TRUE(processStartTime(child->pid()));
    EXPECT_EQ(held[0].second.leaderStart, processStartTime(child->pid()));

    // Asked to stop by another process: its starter can tell.
    EXPECT_FALSE(lock->stopRequested());
    ASSERT_TRUE(locks.requestStop(7));
    EXPECT_TRUE(lock->stopRequested());

    // The owner lets go when its run has ended: the file goes, the entry is free.
    child.reset();
    lock.reset();
    EXPECT_FALSE(std::filesystem::exists(locks.pathOf(7)));
    EXPECT_FALSE(locks.holder(7));
    EXPECT_TRUE(locks.acquire(7));
}

// A stop from a process that did not start the run signals the group the
// lock names only when that group's leader is still the process that started
// the run: the lock outlives the run's group when what is left of the run
// left the group (here: a detached process holds the lock), and by then the
// group's id can be an unrelated program's.
TEST(RunLocks, AStopFromElsewhereSignalsOnlyAGroupShownToBeTheRuns) {
    struct Case {
        const char* what;
        // The group the lock names, started by the test.
        const char* script;
        // The start recorded for its leader, from the live one; nothing
        // writes a line as an older version did.
        std::function<std::optional<std::uint64_t>(std::uint64_t live)> recorded;
        bool leaderLeavesFirst;  // the leader ends (and is reaped), a member stays
        bool proved;
    };
    const std::vector<Case> cases = {
        {"the run's own group, its leader holding the lock", nullptr,
         [](std::uint64_t live) { return live; }, false, true},
        {"another program's group with the id (its leader started later)", "exec sleep 300",
         [](std::uint64_t live) { return live - 1; }, false, false},
        {"a lock written by an older version (no leader's start)", "exec sleep 300",
         [](std::uint64_t) { return std::nullopt; }, false, false},
        {"a group whose leader is gone, a member left", "sleep 300 & wait",
         [](std::uint64_t live) { return live; }, true, false},
    };
    const std::string refused =
        std::string(texts::kStopFailed) + std::string(texts::kGroupNotProved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        const std::string folder = makeRunsFolder(dir);
        const std::string lockPath = folder + "/9.lock";
        dir.write("runs/9.lock", "");
        auto catalog = Catalog::open((dir / "talvane.db").string());
        ASSERT_TRUE(catalog) << catalog.error().message;
        testing::EventLog events;
        Executor executor(**catalog, events.emitter());
        executor.setRunLockFolder(folder);

        std::optional<Group> group;
        std::optional<FlockHolder> holder;
        pid_t pgid = 0;
        std::uint64_t live = 0;
        if (c.script == nullptr) {
            holder.emplace(lockPath, false);
            ASSERT_TRUE(holder->holding());
            pgid = holder->pid();
            live = processStartTime(pgid).value_or(0);
        } else {
            group.emplace(c.script);
            ASSERT_TRUE(group->started());
            pgid = group->id();
            live = processStartTime(pgid).value_or(0);
            if (c.leaderLeavesFirst) {
                ASSERT_TRUE(
                    testing::waitUntil([&] { return testing::groupMembers(pgid).size() == 2; }));
                ::kill(pgid, SIGKILL);
                (void)group->leader().wait();
                ASSERT_FALSE(processStartTime(pgid));
            }
            holder.emplace(lockPath, true);
            ASSERT_TRUE(holder->holding());
        }
        ASSERT_GT(live, 0u);
        const auto recorded = c.recorded(live);
        const std::string line =
            recorded
                ? fmt::format("{} {} 2026-01-02T03:04:05Z {}\n", pgid, goneProcess(), *recorded)
                : fmt::format("{} {} 2026-01-02T03:04:05Z\n", pgid, goneProcess());
        dir.write("runs/9.lock", line);
        const std::vector<pid_t> members = testing::groupMembers(pgid);
        ASSERT_FALSE(members.empty());

        // Shown as held, whatever the line's version.
        const auto shown = RunLocks(folder).holder(9);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->processGroup, pgid);
        EXPECT_EQ(shown->startedAt, "2026-01-02T03:04:05Z");
        EXPECT_EQ(shown->leaderStart, recorded);

        const Status stopped = executor.stop(9);
        if (c.proved) {
            EXPECT_TRUE(stopped) << stopped.error().message;
            EXPECT_TRUE(testing::processGone(holder->pid()));
            EXPECT_EQ(events.eventsFor(9).size(), 1u);  // the stop notice
            continue;
        }
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().message, refused);
        // Nothing was signalled, nothing marked, nothing told.
        EXPECT_EQ(testing::groupMembers(pgid), members);
        EXPECT_FALSE(testing::processGone(holder->pid()));
        EXPECT_EQ(testing::readText(lockPath), line);
        EXPECT_TRUE(events.eventsFor(9).empty());
    }
}

// A lock kept only by what is left of a run whose starter is gone (it was
// killed before it could remove the file) gives way to the next start once
// nothing of the run's group is left; while the run's group may still have
// members, or its starter lives, it does not.
TEST(RunLocks, ALeftoverOfARunWhoseStarterAndGroupAreGoneGivesWay) {
    struct Case {
        const char* what;
        bool starterAlive;
        // The group the lock names: one with no member left (""), or one
        // the test keeps running with this script.
        const char* script;
        bool leaderLeavesFirst;  // its leader ends (and is reaped), a member stays
        bool wrongLeaderStart;   // the line records a start its leader does not have
        bool oldLine;            // a line of an older version
        bool takenOver;
    };
    const std::vector<Case> cases = {
        {"starter gone, group without members", false, "", false, false, false, true},
        {"starter gone, the leader's id another program's", false, "exec sleep 300", false, true,
         false, true},
        {"starter alive, group without members", true, "", false, false, false, false},
        {"starter gone, a member of the group left", false, "sleep 300 & wait", true, false, false,
         false},
        {"starter gone, an older line naming a live group", false, "exec sleep 300", false, false,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        const std::string folder = makeRunsFolder(dir);
        const std::string lockPath = folder + "/4.lock";
        dir.write("runs/4.lock", "");
        Group group(*c.script != '\0' ? c.script : "exit 0");
        ASSERT_TRUE(group.started());
        const pid_t pgid = group.id();
        const std::uint64_t start = processStartTime(pgid).value_or(0);
        ASSERT_GT(start, 0u);
        if (*c.script == '\0') {
            (void)group.leader().wait();
        } else if (c.leaderLeavesFirst) {
            ASSERT_TRUE(
                testing::waitUntil([&] { return testing::groupMembers(pgid).size() == 2; }));
            ::kill(pgid, SIGKILL);
            (void)group.leader().wait();
        }
        const pid_t starter = c.starterAlive ? ::getpid() : goneProcess();
        const std::string line = c.oldLine
                                     ? fmt::format("{} {} 2026-01-02T03:04:05Z\n", pgid, starter)
                                     : fmt::format("{} {} 2026-01-02T03:04:05Z {}\n", pgid, starter,
                                                   c.wrongLeaderStart ? start - 1 : start);
        dir.write("runs/4.lock", line);
        FlockHolder leftover(lockPath, true);
        ASSERT_TRUE(leftover.holding());

        const RunLocks locks(folder);
        auto taken = locks.acquire(4);
        if (!c.takenOver) {
            ASSERT_FALSE(taken);
            EXPECT_EQ(taken.error().kind, ErrorKind::AlreadyRunning);
            EXPECT_EQ(testing::readText(lockPath), line);
            continue;
        }
        ASSERT_TRUE(taken) << taken.error().message;
        // A new file of this process's; the leftover keeps the old one.
        ASSERT_TRUE(locks.holder(4));
        EXPECT_EQ(locks.holder(4)->starter, ::getpid());
        EXPECT_FALSE(testing::processGone(leftover.pid()));
        EXPECT_FALSE(locks.acquire(4));
    }
}

// Nothing the lock folder holds makes the locks write, truncate or remove a
// file elsewhere: links are refused, and so is a folder that is a link or
// that others could write to.
TEST(RunLocks, LinksAndOpenFoldersAreRefusedAndWhatTheyNameIsLeftAlone) {
    struct Case {
        const char* what;
        // Makes <dir>/runs (the victim, <dir>/mine/1.lock, exists already).
        std::function<void(const testing::TempDir&)> plant;
        bool folderRefused;  // else the file is
    };
    const auto victim = [](const testing::TempDir& dir) { return dir / "mine" / "1.lock"; };
    std::vector<Case> cases = {
        {"the lock file a symbolic link to a file of the user's",
         [&](const testing::TempDir& dir) {
             makeRunsFolder(dir);
             fs::create_symlink(victim(dir), dir / "runs" / "1.lock");
         },
         false},
        {"the lock file a hard link to a file of the user's",
         [&](const testing::TempDir& dir) {
             makeRunsFolder(dir);
             fs::create_hard_link(victim(dir), dir / "runs" / "1.lock");
         },
         false},
        {"the folder a symbolic link to another folder of the user's",
         [](const testing::TempDir& dir) {
             fs::create_directory_symlink(dir / "mine", dir / "runs");
         },
         true},
        {"the folder open to others (0755)",
         [](const testing::TempDir& dir) {
             makeRunsFolder(dir);
             ::chmod((dir / "runs").c_str(), 0755);
         },
         true},
    };
    if (::geteuid() == 0) {
        // Only root can give a folder away.
        cases.push_back({"the folder another user's",
                         [](const testing::TempDir& dir) {
                             makeRunsFolder(dir);
                             ASSERT_EQ(::chown((dir / "runs").c_str(), 65534, 65534), 0);
                         },
                         true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        // A folder of the user's (0700, like the lock folder) with files in it.
        ASSERT_EQ(::mkdir((dir / "mine").c_str(), 0700), 0);
        const std::string kept = "the user's own text\n";
        dir.write("mine/1.lock", kept);
        dir.write("mine/2.lock", kept);
        c.plant(dir);
        const std::string folder = (dir / "runs").string();
        const std::string refused =
            c.folderRefused ? std::string(texts::kRunLockFolderRefused) + folder
                            : std::string(texts::kRunLockFileRefused) + folder + "/1.lock";
        const auto mode = fs::symlink_status(dir / "runs").permissions();

        const RunLocks locks(folder);
        {
            auto taken = locks.acquire(1);
            ASSERT_FALSE(taken);
            EXPECT_EQ(taken.error().message, refused);
            EXPECT_EQ(taken.error().kind, ErrorKind::System);
        }
        const Status stop = locks.requestStop(1);
        ASSERT_FALSE(stop);
        EXPECT_EQ(stop.error().message, refused);
        EXPECT_FALSE(locks.holder(1));
        EXPECT_TRUE(locks.held().empty());
        if (c.folderRefused) {
            auto other = locks.acquire(2);
            ASSERT_FALSE(other);
            EXPECT_EQ(other.error().message, refused);
        }

        EXPECT_EQ(testing::readText(victim(dir).string()), kept);
        EXPECT_EQ(testing::readText((dir / "mine" / "2.lock").string()), kept);
        EXPECT_EQ(fs::symlink_status(dir / "runs").permissions(), mode);
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dir / "mine"))
            names.push_back(item.path().filename().string());
        std::ranges::sort(names);
        EXPECT_EQ(names, (std::vector<std::string>{"1.lock", "2.lock"}));
    }
}

}  // namespace
}  // namespace talvane
