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
// process is being started), the process that started it, the run's start
// time as its history record will have it, and when the group's leader
// started (processStartTime; nothing in a file of an older version, or when
// it could not be read), which tells the run's group from a later one that
// got the same id.
struct RunLockHolder {
    pid_t processGroup = 0;
    pid_t starter = 0;
    std::string startedAt;
    std::optional<std::uint64_t> leaderStart;
};

// One entry's run lock, held: an exclusive flock on <folder>/<entry id>.lock.
// The run's child is given the locked descriptor (inheritFd), so the lock
// lives as long as the last process that has it open: the kernel releases it
// when the run's processes and the starter have all closed it or ended, also
// when they die by SIGKILL. The file names the run's process group and its
// leader, so that another process can show and stop the run.
//
// When the owner goes away it removes the file (if the name in the folder it
// was taken in is still its file) and closes its descriptor: a descendant
// that left the run's group and still has the descriptor keeps an unlinked
// file locked, never the entry's.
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

    // Names the run's process group, start time and the group leader's start
    // (read from /proc/<pgid>: call while the leader is not yet reaped).
    Status setProcessGroup(pid_t pgid, std::string_view startedAt);
    // True when a process has asked (RunLocks::requestStop) to stop this run.
    bool stopRequested() const;

private:
    friend class RunLocks;
    RunLock(UniqueFd folder, UniqueFd fd, std::string name, std::string path)
        : folder_(std::move(folder)),
          fd_(std::move(fd)),
          name_(std::move(name)),
          path_(std::move(path)) {}
    void release();

    UniqueFd folder_;   // the folder the lock was taken in
    UniqueFd fd_;       // the locked file
    std::string name_;  // its name in folder_
    std::string path_;  // for error texts
};

// The run locks of one catalogue: one file per entry in a folder of the data
// folder. All methods are safe to call from any thread and process.
//
// Nothing here follows a link: the folder must be a directory of this user
// with mode 0700, not a symbolic link (it is made so when missing), and every
// file is opened, read and removed through the folder's descriptor, never
// through a link and never when it has a second name (a hard link), so that
// a link planted there cannot make the locks write or remove another file.
class RunLocks {
public:
    static constexpr std::string_view kAlreadyRunning = texts::kAlreadyRunning;

    explicit RunLocks(std::string folder) : folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }
    std::string pathOf(std::int64_t entryId) const;

    // Takes the entry's lock without waiting, the file naming this process
    // as starter. A lock kept only by what is left of a run whose starter and
    // group are gone (a process that left the group) is taken over. Fails
    // (AlreadyRunning) while any other process holds it; fails (System) when
    // the folder or the file cannot be made, or is refused (a link, a folder
    // of another user or mode).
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
    // The folder, checked; made (0700) when missing and make is true.
    Result<UniqueFd> openFolder(bool make) const;

    std::string folder_;
};

}  // namespace talvane
