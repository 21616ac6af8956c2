#include "execution/run_lock.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "execution/process.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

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

}  // namespace
}  // namespace talvane
