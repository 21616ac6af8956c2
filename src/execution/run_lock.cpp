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
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/system_error.h"
#include "core/texts.h"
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

// The first line's fields, split at each single space: "<process group>
// <starter> <start time> <leader's start>\n" (the start time may be empty),
// then any "stop" lines. A file of an older version has no leader's start.
RunLockHolder parseHolder(std::string_view text) {
    RunLockHolder holder;
    text = text.substr(0, text.find('\n'));
    std::vector<std::string_view> fields;
    for (std::size_t space = 0; space != std::string_view::npos;) {
        space = text.find(' ');
        fields.push_back(text.substr(0, space));
        if (space != std::string_view::npos) text.remove_prefix(space + 1);
    }
    const auto number = [&fields]<typename T>(std::size_t index, T& value) {
        if (index >= fields.size()) return false;
        const std::string_view field = fields[index];
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        return ec == std::errc() && end == field.data() + field.size();
    };
    if (!number(0, holder.processGroup)) holder.processGroup = 0;
    if (!number(1, holder.starter)) holder.starter = 0;
    if (fields.size() > 2) holder.startedAt = std::string(fields[2]);
    if (std::uint64_t start = 0; number(3, start)) holder.leaderStart = start;
    return holder;
}

bool processGone(pid_t pid) {
    return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

// A lock kept only by a descendant that left the run's group, after the
// starter died without removing the file: nothing of the run is left. The
// run's group is gone when no member is left, and also when another process
// that started later has its leader's id (an id is not given out again while
// a group of that id has members).
bool staleHolder(const RunLockHolder& holder) {
    if (holder.processGroup <= 0 || !processGone(holder.starter)) return false;
    if (holder.leaderStart) {
        const auto leader = processStartTime(holder.processGroup);
        if (leader && *leader != *holder.leaderStart) return true;
    }
    return !processGroupHasLiveMembers(holder.processGroup);
}

// True while name in folder is the file open as fd (not followed if a link).
bool sameFile(int folder, const std::string& name, int fd) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 ||
        ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A lock file must be a regular file with no other name: a hard link to a
// file elsewhere would have that file written. nlink 0: removed meanwhile.
bool plainFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink <= 1;
}

Error fileRefused(const std::string& path) {
    return Error(ErrorKind::System, std::string(texts::kRunLockFileRefused) + path);
}

// A lock file opened through the folder's descriptor, never through a link
// (O_NOFOLLOW), never blocking on what is not a regular file (O_NONBLOCK,
// cleared again), and refused unless plain; with its status.
Result<std::pair<UniqueFd, struct stat>> openLockFile(int folder, const std::string& name,
                                                      const std::string& path, int flags) {
    UniqueFd fd(::openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd) {
        if (errno == ELOOP) return fail(fileRefused(path));
        return fail(systemError("open", path, errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(systemError("fstat", path, errno));
    if (!plainFile(info)) return fail(fileRefused(path));
    if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return fail(systemError("fcntl", path, errno));
    return std::pair{std::move(fd), info};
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

// The holder named by the file name in folder when its lock is held
// (inodes: the locked inodes, or nothing when unknown: then a live process
// group counts).
std::optional<RunLockHolder> heldBy(int folder, const std::string& name,
                                    const std::optional<std::set<ino_t>>& inodes) {
    auto file = openLockFile(folder, name, name, O_RDONLY);
    if (!file) return std::nullopt;
    const auto& [fd, info] = *file;
    if (info.st_nlink == 0) return std::nullopt;
    const RunLockHolder holder = parseHolder(readAll(fd.get()));
    if (inodes) {
        if (!inodes->contains(info.st_ino)) return std::nullopt;
    } else if (!processGroupHasLiveMembers(holder.processGroup)) {
        return std::nullopt;
    }
    return holder;
}

std::string fileName(std::int64_t entryId) {
    return fmt::format("{}{}", entryId, kSuffix);
}

}  // namespace

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
        fd_ = std::move(other.fd_);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
    }
    return *this;
}

RunLock::~RunLock() {
    release();
}

void RunLock::release() {
    if (!fd_) return;
    // Only while the name is still this file: a starter that has taken a
    // new file there keeps it.
    if (sameFile(folder_.get(), name_, fd_.get())) ::unlinkat(folder_.get(), name_.c_str(), 0);
    fd_.reset();
    folder_.reset();
}

Status RunLock::setProcessGroup(pid_t pgid, std::string_view startedAt) {
    const auto leaderStart = processStartTime(pgid);
    const std::string text =
        leaderStart ? fmt::format("{} {} {} {}\n", pgid, ::getpid(), startedAt, *leaderStart)
                    : fmt::format("{} {} {}\n", pgid, ::getpid(), startedAt);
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
    return fmt::format("{}/{}", folder_, fileName(entryId));
}

Result<UniqueFd> RunLocks::openFolder(bool make) const {
    const auto refused = [this] {
        return Error(ErrorKind::System, std::string(texts::kRunLockFolderRefused) + folder_);
    };
    for (bool made = false;; made = true) {
        UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            const int error = errno;
            if (error == ENOENT && make && !made) {
                if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
                    return fail(systemError("mkdir", folder_, errno));
                continue;
            }
            // A link or another kind of file in its place (not a missing
            // parent folder, which fails the same way).
            struct stat named {};
            if ((error == ELOOP || error == ENOTDIR) && ::lstat(folder_.c_str(), &named) == 0 &&
                !S_ISDIR(named.st_mode))
                return fail(refused());
            return fail(systemError("open", folder_, error));
        }
        struct stat info {};
        if (::fstat(folder.get(), &info) != 0) return fail(systemError("fstat", folder_, errno));
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700)
            return fail(refused());
        return folder;
    }
}

Result<RunLock> RunLocks::acquire(std::int64_t entryId) const {
    auto folder = openFolder(true);
    if (!folder) return fail(folder.error());
    const std::string name = fileName(entryId);
    const std::string path = pathOf(entryId);
    for (int attempt = 0; attempt < kAcquireAttempts; ++attempt) {
        auto file = openLockFile(folder->get(), name, path, O_RDWR | O_CREAT);
        if (!file) return fail(file.error());
        UniqueFd& fd = file->first;
        int rc = 0;
        do {
            rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            if (errno != EWOULDBLOCK) return fail(systemError("flock", path, errno));
            if (staleHolder(parseHolder(readAll(fd.get()))) &&
                sameFile(folder->get(), name, fd.get())) {
                ::unlinkat(folder->get(), name.c_str(), 0);
                continue;
            }
            return fail(ErrorKind::AlreadyRunning, kAlreadyRunning);
        }
        // The file may have been removed by its last owner between the open
        // and the lock: then the lock is on a file nobody looks at.
        if (!sameFile(folder->get(), name, fd.get())) continue;
        RunLock lock(std::move(*folder), std::move(fd), name, path);
        if (auto named = lock.setProcessGroup(0, ""); !named) return fail(named.error());
        return lock;
    }
    return fail(ErrorKind::AlreadyRunning, kAlreadyRunning);
}

std::optional<RunLockHolder> RunLocks::holder(std::int64_t entryId) const {
    const auto folder = openFolder(false);
    if (!folder) return std::nullopt;
    return heldBy(folder->get(), fileName(entryId), flockedInodes());
}

std::vector<std::pair<std::int64_t, RunLockHolder>> RunLocks::held() const {
    std::vector<std::pair<std::int64_t, RunLockHolder>> found;
    const auto folder = openFolder(false);
    if (!folder) return found;
    // The listing reads a descriptor of its own (closedir closes it).
    UniqueFd listed(::fcntl(folder->get(), F_DUPFD_CLOEXEC, 0));
    if (!listed) return found;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed.get()), ::closedir);
    if (!dir) return found;
    (void)listed.release();
    const auto inodes = flockedInodes();
    while (const dirent* item = ::readdir(dir.get())) {
        const auto id = entryIdOfFile(item->d_name);
        // Only the name the entry's lock has ("7.lock", not "07.lock").
        if (!id || fileName(*id) != item->d_name) continue;
        if (auto holder = heldBy(folder->get(), fileName(*id), inodes))
            found.emplace_back(*id, *holder);
    }
    std::ranges::sort(found, {}, &std::pair<std::int64_t, RunLockHolder>::first);
    return found;
}

Status RunLocks::requestStop(std::int64_t entryId) const {
    const auto folder = openFolder(false);
    if (!folder) return fail(folder.error());
    const std::string path = pathOf(entryId);
    auto file = openLockFile(folder->get(), fileName(entryId), path, O_WRONLY | O_APPEND);
    if (!file) return fail(file.error());
    const UniqueFd& fd = file->first;
    if (::write(fd.get(), kStopLine.data(), kStopLine.size()) !=
        static_cast<ssize_t>(kStopLine.size())) {
        return fail(systemError("write", path, errno));
    }
    return ok();
}

}  // namespace talvane
