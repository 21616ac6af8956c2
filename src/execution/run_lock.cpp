#include "execution/run_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "core/system_error.h"
#include "execution/process.h"

namespace talvane {

namespace {

constexpr std::string_view kSuffix = ".lock";
constexpr std::string_view kStopLine = "stop\n";
// Attempts to take a lock whose file was replaced or found stale meanwhile.
constexpr int kAcquireAttempts = 4;

Error systemError(std::string_view operation, const std::string& path, int error) {
    return Error(ErrorKind::System, systemErrorText(operation, path, error));
}

// The whole (small) file read from its start.
std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 4096) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

// "<process group> <starter> <start time>\n" and any "stop" lines after it.
RunLockHolder parseHolder(std::string_view text) {
    RunLockHolder holder;
    const auto number = [&text](pid_t& value) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc()) value = 0;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    };
    number(holder.processGroup);
    number(holder.starter);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    holder.startedAt = std::string(text.substr(0, text.find_first_of(" \n")));
    return holder;
}

bool processGone(pid_t pid) {
    return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

// A lock kept only by a descendant that left the run's group, after the
// starter died without removing the file: nothing of the run is left.
bool staleHolder(const RunLockHolder& holder) {
    return holder.processGroup > 0 && processGone(holder.starter) &&
           !processGroupHasLiveMembers(holder.processGroup);
}

bool sameFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

Status makeFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return ok();
    return fail(systemError("mkdir", folder, errno));
}

// The inode numbers of the files with a flock held, from the kernel's lock
// table; nothing when it cannot be read.
std::optional<std::set<ino_t>> flockedInodes() {
    std::ifstream locks("/proc/locks");
    if (!locks) return std::nullopt;
    std::set<ino_t> inodes;
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 3459 fe:00:1312 0 EOF"; a waiter's line
        // has "->" after the number.
        char kind[16] = {};
        char arrow[4] = {};
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*d: %3s", arrow) == 1 && std::string_view(arrow) == "->")
            continue;
        if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %*d %x:%x:%lu", kind, &major, &minor,
                        &inode) != 4)
            continue;
        if (std::string_view(kind) == "FLOCK") inodes.insert(static_cast<ino_t>(inode));
    }
    return inodes;
}

std::optional<std::int64_t> entryIdOfFile(std::string_view name) {
    if (!name.ends_with(kSuffix)) return std::nullopt;
    name.remove_suffix(kSuffix.size());
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (ec != std::errc() || end != name.data() + name.size() || id <= 0) return std::nullopt;
    return id;
}

// The holder named by the file at path when its lock is held (inodes: the
// locked inodes, or nothing when unknown: then a live process group counts).
std::optional<RunLockHolder> heldBy(const std::string& path,
                                    const std::optional<std::set<ino_t>>& inodes) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    const RunLockHolder holder = parseHolder(readAll(fd.get()));
    if (inodes) {
        if (!inodes->contains(info.st_ino)) return std::nullopt;
    } else if (!processGroupHasLiveMembers(holder.processGroup)) {
        return std::nullopt;
    }
    return holder;
}

}  // namespace

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
    }
    return *this;
}

RunLock::~RunLock() {
    release();
}

void RunLock::release() {
    if (!fd_) return;
    // Only while the path is still this file: a starter that has taken a
    // new file there keeps it.
    if (sameFile(fd_.get(), path_)) ::unlink(path_.c_str());
    fd_.reset();
}

Status RunLock::setProcessGroup(pid_t pgid, std::string_view startedAt) {
    const std::string text = fmt::format("{} {} {}\n", pgid, ::getpid(), startedAt);
    if (::ftruncate(fd_.get(), 0) != 0 ||
        ::pwrite(fd_.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        return fail(systemError("write", path_, errno));
    }
    return ok();
}

bool RunLock::stopRequested() const {
    return fd_ && readAll(fd_.get()).find(kStopLine) != std::string::npos;
}

std::string RunLocks::pathOf(std::int64_t entryId) const {
    return fmt::format("{}/{}{}", folder_, entryId, kSuffix);
}

Result<RunLock> RunLocks::acquire(std::int64_t entryId) const {
    if (auto made = makeFolder(folder_); !made) return fail(made.error());
    const std::string path = pathOf(entryId);
    for (int attempt = 0; attempt < kAcquireAttempts; ++attempt) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) return fail(systemError("open", path, errno));
        int rc = 0;
        do {
            rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            if (errno != EWOULDBLOCK) return fail(systemError("flock", path, errno));
            if (staleHolder(parseHolder(readAll(fd.get()))) && sameFile(fd.get(), path)) {
                ::unlink(path.c_str());
                continue;
            }
            return fail(ErrorKind::AlreadyRunning, kAlreadyRunning);
        }
        // The file may have been removed by its last owner between the open
        // and the lock: then the lock is on a file nobody looks at.
        if (!sameFile(fd.get(), path)) continue;
        RunLock lock(std::move(fd), path);
        if (auto named = lock.setProcessGroup(0, ""); !named) return fail(named.error());
        return lock;
    }
    return fail(ErrorKind::AlreadyRunning, kAlreadyRunning);
}

std::optional<RunLockHolder> RunLocks::holder(std::int64_t entryId) const {
    return heldBy(pathOf(entryId), flockedInodes());
}

std::vector<std::pair<std::int64_t, RunLockHolder>> RunLocks::held() const {
    std::vector<std::pair<std::int64_t, RunLockHolder>> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_.c_str()), ::closedir);
    if (!dir) return found;
    const auto inodes = flockedInodes();
    while (const dirent* item = ::readdir(dir.get())) {
        const auto id = entryIdOfFile(item->d_name);
        if (!id) continue;
        if (auto holder = heldBy(pathOf(*id), inodes)) found.emplace_back(*id, *holder);
    }
    std::ranges::sort(found, {}, &std::pair<std::int64_t, RunLockHolder>::first);
    return found;
}

Status RunLocks::requestStop(std::int64_t entryId) const {
    const std::string path = pathOf(entryId);
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return fail(systemError("open", path, errno));
    if (::write(fd.get(), kStopLine.data(), kStopLine.size()) !=
        static_cast<ssize_t>(kStopLine.size())) {
        return fail(systemError("write", path, errno));
    }
    return ok();
}

}  // namespace talvane
