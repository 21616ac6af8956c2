#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/texts.h"
#include "core/unique_fd.h"

namespace talvane {

// Who holds an entry's run lock: the run's process group (0 while its
// process is being started), the process that started it, and the run's
// start time as its history record will have it.
struct RunLockHolder {
    pid_t processGroup = 0;
    pid_t starter = 0;
    std::string startedAt;
};

// One entry's run lock, held: an exclusive flock on <folder>/<entry id>.lock.
// The run's child is given the locked descriptor (inheritFd), so the lock
// lives as long as the last process that has it open: the kernel releases it
// when the run's processes and the starter have all closed it or ended, also
// when they die by SIGKILL. The file names the run's process group, so that
// another process can show and stop the run.
//
// When the owner goes away it removes the file (if the path is still its
// file) and closes its descriptor: a descendant that left the run's group
// and still has the descriptor keeps an unlinked file locked, never the
// entry's.
class RunLock {
public:
    RunLock() = default;
    RunLock(RunLock&& other) noexcept = default;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

    // The locked descriptor (close on exec), to be inherited by the run's
    // child; -1 for a lock not held.
    int fd() const { return fd_.get(); }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // Names the run's process group and start time in the file.
    Status setProcessGroup(pid_t pgid, std::string_view startedAt);
    // True when a process has asked (RunLocks::requestStop) to stop this run.
    bool stopRequested() const;

private:
    friend class RunLocks;
    RunLock(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    void release();

    UniqueFd fd_;
    std::string path_;
};

// The run locks of one catalogue: one file per entry in a folder of the data
// folder. All methods are safe to call from any thread and process.
class RunLocks {
public:
    static constexpr std::string_view kAlreadyRunning = texts::kAlreadyRunning;

    explicit RunLocks(std::string folder) : folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }
    std::string pathOf(std::int64_t entryId) const;

    // Takes the entry's lock without waiting, the file naming this process
    // as starter. Fails (AlreadyRunning) while any process holds it; fails
    // (System) when the folder or the file cannot be made.
    Result<RunLock> acquire(std::int64_t entryId) const;

    // The holder of the entry's lock, or nothing while nobody holds it.
    // Looks without taking the lock (the kernel's lock table), so a start
    // at the same moment is never refused because of it.
    std::optional<RunLockHolder> holder(std::int64_t entryId) const;

    // The entries whose lock is held, with their holders, in id order.
    std::vector<std::pair<std::int64_t, RunLockHolder>> held() const;

    // Marks the entry's run (held by any process) as stopped on request, so
    // that its starter reports it as stopped rather than failed.
    Status requestStop(std::int64_t entryId) const;

private:
    std::string folder_;
};

}  // namespace talvane
