#include "execution/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/system_error.h"
#include "core/texts.h"

namespace talvane {

std::string signalDescription(int signal) {
    // The index is the signal number, so the order matters: 9 gives "killed", 15 gives
    // "terminated".
    static constexpr std::array<const char*, 32> kNames = {
        nullptr,
        "hangup",
        "interrupt",
        "quit",
        "illegal instruction",
        "trace/breakpoint trap",
        "aborted",
        "bus error",
        "floating point exception",
        "killed",
        "user defined signal 1",
        "segmentation fault",
        "user defined signal 2",
        "broken pipe",
        "alarm clock",
        "terminated",
        "stack fault",
        "child exited",
        "continued",
        "stopped (signal)",
        "stopped",
        "stopped (tty input)",
        "stopped (tty output)",
        "urgent I/O condition",
        "CPU time limit exceeded",
        "file size limit exceeded",
        "virtual timer expired",
        "profiling timer expired",
        "window changed",
        "I/O possible",
        "power failure",
        "bad system call",
    };
    // Keeps out the null entry at 0 and numbers beyond the table, such as real-time signals: 34
    // gives "signal 34".
    if (signal > 0 && signal < static_cast<int>(kNames.size())) return kNames[signal];
    return fmt::format("signal {}", signal);
}

// status is an exit code or a signal number depending on kind: Signaled with 11 and a dump gives
// "signal: segmentation fault (core dumped)".
std::string ExitReport::text() const {
    switch (kind) {
        case Kind::Exited:
            return fmt::format("exit status {}", status);
        case Kind::Signaled:
            return fmt::format("signal: {}{}", signalDescription(status),
                               coreDumped ? " (core dumped)" : "");
        case Kind::WaitFailed:
            return waitError;
    }
    return waitError;
}

namespace {

bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Moves a descriptor to 3 or above, so that it cannot collide with the
// standard descriptors the child is given.
Result<UniqueFd> aboveStandard(int fd) {
    // Owned from the first line, so the original is closed on return both when a copy replaces it
    // and when the copy fails.
    UniqueFd owned(fd);
    if (fd >= 3) return owned;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fail(ErrorKind::System, systemErrorText("pipe", errno));
    return UniqueFd(moved);
}

Result<PipeFds> makePipe() {
    // If this process runs with a standard descriptor closed, the system may hand out 0 to 2 for a
    // pipe end. A write end numbered 0 would be replaced by /dev/null in the child before it is
    // copied to 1, hence the move upwards below.
    auto fds = openPipe(O_CLOEXEC);
    if (!fds) return fail(fds.error());
    auto read = aboveStandard(fds->read.release());
    auto write = aboveStandard(fds->write.release());
    if (!read) return fail(read.error());
    if (!write) return fail(write.error());
    // A larger pipe means fewer wake-ups for a child that writes a lot. Not
    // essential: the system may refuse it (per-user pipe limits).
    ::fcntl(read->get(), F_SETPIPE_SZ, 256 * 1024);
    return PipeFds{std::move(*read), std::move(*write)};
}

// posix_spawn attribute and file-action objects, destroyed on every way out.
struct SpawnAttributes {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// "NAME=" of each variable set by setProgramOnlyVariable(); written before
// any thread starts, only read afterwards.
std::vector<std::string>& programOnlyPrefixes() {
    static std::vector<std::string> prefixes;
    return prefixes;
}

bool isProgramOnly(std::string_view item) {
    for (const std::string& prefix : programOnlyPrefixes())
        if (item.starts_with(prefix)) return true;
    return false;
}

// The pointers lead into the strings of the list, which must stay alive and unchanged until
// posix_spawn has returned. The null at the end is how the callee finds the length.
std::vector<char*> pointerList(const std::vector<std::string>& list) {
    std::vector<char*> pointers;
    pointers.reserve(list.size() + 1);
    for (const std::string& item : list) pointers.push_back(const_cast<char*>(item.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Decodes the packed status of waitpid: 256 means exit code 1, and 9 means killed by signal 9.
// Stopped children are not reported here, because reapNow passes no flag asking for them.
ExitReport reportFromStatus(int status) {
    if (WIFEXITED(status)) return ExitReport::exited(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return ExitReport::signaled(WTERMSIG(status), WCOREDUMP(status));
    return ExitReport::waitFailed(fmt::format("wait: unexpected status {}", status));
}

// Why exec answered "no such file" for a file that exists: its "#!" line
// names an interpreter that is missing, or ends in a carriage return (the
// script has Windows line endings). Empty when neither is the case.
std::string missingInterpreterCause(const std::string& program,
                                    const std::string& workingDirectory) {
    std::string path = program;
    // The child changes directory before exec, so a relative program is looked for under the
    // working directory. front() needs a program that is not empty, which spawn has checked.
    if (path.front() != '/' && !workingDirectory.empty()) path = workingDirectory + "/" + path;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    char head[256];
    ssize_t n = 0;
    do {
        n = ::read(fd.get(), head, sizeof head);
    } while (n < 0 && errno == EINTR);
    if (n < 2 || head[0] != '#' || head[1] != '!') return {};
    std::string_view line(head + 2, static_cast<std::size_t>(n) - 2);
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Arguments are cut off: "#!/usr/bin/env python3" gives "/usr/bin/env".
    const std::string_view interpreter = line.substr(0, line.find_first_of(" \t"));
    // Tested before the missing interpreter: for "#!/bin/sh" with a carriage return the system
    // looks for a name that includes that character, and a message showing it would look like the
    // right path.
    if (!line.empty() && line.back() == '\r') {
        return std::string(texts::kShebangCrlf);
    }
    if (interpreter.empty()) return {};
    struct stat info {};
    // The interpreter exists, so the error has some other cause and nothing is added to the text.
    if (::stat(std::string(interpreter).c_str(), &info) == 0) return {};
    return fmt::format(texts::kInterpreterMissing, interpreter);
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    const std::string& program = options.program;
    bool invalid = hasNul(program) || hasNul(options.workingDirectory);
    for (const std::string& arg : options.argv) invalid = invalid || hasNul(arg);
    if (options.environment) {
        for (const std::string& item : *options.environment) invalid = invalid || hasNul(item);
    }
    if (invalid || program.empty())
        return fail(ErrorKind::Invalid, systemErrorText("fork/exec", program, EINVAL));

    // posix_spawn reports a failed chdir with the same errno as a failed exec;
    // check the folder first so that the text names the right operation.
    if (!options.workingDirectory.empty()) {
        struct stat info {};
        if (::stat(options.workingDirectory.c_str(), &info) != 0) {
            return fail(pathError("chdir", options.workingDirectory, errno));
        }
        if (!S_ISDIR(info.st_mode)) {
            return fail(pathError("chdir", options.workingDirectory, ENOTDIR));
        }
    }

    std::optional<PipeFds> out;
    std::optional<PipeFds> err;
    if (options.stdoutMode == ChildOutput::Pipe) {
        auto pipe = makePipe();
        if (!pipe) return fail(pipe.error());
        out = std::move(*pipe);
    }
    if (options.stderrMode == ChildOutput::Pipe) {
        auto pipe = makePipe();
        if (!pipe) return fail(pipe.error());
        err = std::move(*pipe);
    }

    SpawnAttributes spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    if (out) {
        posix_spawn_file_actions_adddup2(&spawn.actions, out->write.get(), 1);
    } else {
        posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (err) {
        posix_spawn_file_actions_adddup2(&spawn.actions, err->write.get(), 2);
    } else {
        posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&spawn.actions, options.workingDirectory.c_str());
    }
    // The inherited descriptor becomes 3. dup2 onto itself would keep its
    // close-on-exec flag, so one that is 3 already is given through a copy.
    UniqueFd inheritCopy;
    int firstClosed = 3;
    if (options.inheritFd >= 0) {
        int source = options.inheritFd;
        if (source == 3) {
            inheritCopy.reset(::fcntl(source, F_DUPFD_CLOEXEC, 4));
            if (!inheritCopy) return fail(ErrorKind::System, systemErrorText("dup", errno));
            source = inheritCopy.get();
        }
        posix_spawn_file_actions_adddup2(&spawn.actions, source, 3);
        firstClosed = 4;
    }
    // Also closes descriptors that other threads opened without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, firstClosed);

    sigset_t empty;
    sigemptyset(&empty);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&spawn.attr, &empty);
    posix_spawnattr_setsigdefault(&spawn.attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&spawn.attr, 0);
    }
    posix_spawnattr_setflags(&spawn.attr, flags);

    std::vector<std::string> argvStrings = options.argv;
    if (argvStrings.empty()) argvStrings.push_back(program);
    std::vector<char*> argv = pointerList(argvStrings);
    // This process's environment is passed as it stands unless the program
    // set variables of its own in it.
    std::optional<std::vector<std::string>> inherited;
    if (!options.environment && !programOnlyPrefixes().empty()) inherited = currentEnvironment();
    const std::optional<std::vector<std::string>>& environment =
        options.environment ? options.environment : inherited;
    std::vector<char*> envp;
    if (environment) envp = pointerList(*environment);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(),
                                 environment ? envp.data() : environ);
    if (rc != 0) {
        std::string text = systemErrorText("fork/exec", program, rc);
        if (rc == ENOENT) text += missingInterpreterCause(program, options.workingDirectory);
        return fail(rc == ENOENT ? ErrorKind::NotFound : ErrorKind::System, text);
    }

    ChildProcess child;
    child.pid_ = pid;
    // A descriptor that becomes readable at the child's exit; -1 on systems
    // without pidfds (then the exit is polled).
    child.pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (out) child.stdout_ = std::move(out->read);
    if (err) child.stderr_ = std::move(err->read);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      pidfd_(std::move(other.pidfd_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      report_(std::move(other.report_)),
      reaped_(other.reaped_) {
    // Makes release do nothing for the moved-from object, which would otherwise kill and reap the
    // child that now belongs to this one.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Ends the child held so far before its pid is overwritten; this can block until that
        // child is reaped.
        release();
        pid_ = other.pid_;
        pidfd_ = std::move(other.pidfd_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
        report_ = std::move(other.report_);
        reaped_ = other.reaped_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

void ChildProcess::release() {
    stdout_.reset();
    stderr_.reset();
    // When report_ is set the child has already exited and is only reaped; other members of its
    // group are left running.
    if (pid_ > 0 && !reaped_) {
        // Not known to have ended: it is still ours (unreaped), so its group
        // id cannot belong to anyone else.
        if (!report_) ::kill(-pid_, SIGKILL);
        reapNow();
    }
    pidfd_.reset();
    pid_ = -1;
}

std::optional<ExitReport> ChildProcess::pollExit() {
    if (report_ || pid_ <= 0) return report_;
    siginfo_t info{};
    int rc = 0;
    do {
        // WNOWAIT leaves the child waitable, so wait can still reap it and the pid stays taken.
        // WNOHANG returns at once while it runs.
        rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // Nothing left to reap (someone else collected it).
        report_ = ExitReport::waitFailed(systemErrorText("wait", errno));
        // Nobody holds the pid for us any more, so release must not signal a number that may
        // meanwhile belong to another process.
        reaped_ = true;
        return report_;
    }
    // A child that is still running also gives a return value of 0; only si_pid tells the two
    // apart.
    if (info.si_pid == 0) return std::nullopt;
    // Here si_status is the plain exit code or signal number, not the packed form that
    // reportFromStatus decodes.
    switch (info.si_code) {
        case CLD_EXITED:
            report_ = ExitReport::exited(info.si_status);
            break;
        case CLD_KILLED:
            report_ = ExitReport::signaled(info.si_status, false);
            break;
        case CLD_DUMPED:
            report_ = ExitReport::signaled(info.si_status, true);
            break;
        default:
            return std::nullopt;
    }
    return report_;
}

ExitReport ChildProcess::wait() {
    if (pid_ <= 0) return ExitReport::waitFailed("wait: process not started");
    // reaped_ is set only where report_ is filled too, so repeated calls give the same answer
    // without touching the pid.
    if (reaped_) return *report_;
    return reapNow();
}

// Blocks until the child has ended, or returns at once when pollExit has seen the exit. A report
// already stored is kept, even if waitpid fails.
ExitReport ChildProcess::reapNow() {
    int status = 0;
    pid_t rc = 0;
    do {
        rc = ::waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    reaped_ = true;
    if (rc < 0) {
        if (!report_) report_ = ExitReport::waitFailed(systemErrorText("wait", errno));
    } else if (!report_) {
        report_ = reportFromStatus(status);
    }
    return *report_;
}

namespace {

// The state letter, process group and start time of /proc/<pid>/stat, or
// nothing when the process went away meanwhile.
struct ProcStat {
    char state;
    pid_t pgrp;
    std::uint64_t startTime;  // clock ticks after boot
};

std::optional<ProcStat> readProcStat(int procFd, const char* pid) {
    std::string path = pid;
    path += "/stat";
    const UniqueFd fd(::openat(procFd, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    char buffer[1024];
    ssize_t n = 0;
    do {
        n = ::read(fd.get(), buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    buffer[n] = '\0';
    // "pid (comm) S ppid pgrp ... starttime ...": comm may hold spaces and
    // parentheses, so read from the last ')'. After it, one field per space:
    // the state is field 3, the group field 5, the start time field 22.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr) return std::nullopt;
    std::string_view rest(close + 1);
    std::string_view fields[20];
    for (std::string_view& field : fields) {
        if (rest.empty() || rest.front() != ' ') return std::nullopt;
        rest.remove_prefix(1);
        field = rest.substr(0, rest.find(' '));
        rest.remove_prefix(field.size());
    }
    long pgrp = 0;
    std::uint64_t startTime = 0;
    const auto number = [](std::string_view field, auto& value) {
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        return ec == std::errc() && end == field.data() + field.size();
    };
    if (fields[0].size() != 1 || !number(fields[2], pgrp) || !number(fields[19], startTime))
        return std::nullopt;
    return ProcStat{fields[0].front(), static_cast<pid_t>(pgrp), startTime};
}

std::optional<ProcStat> readProcStat(pid_t pid) {
    const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return std::nullopt;
    return readProcStat(proc.get(), std::to_string(pid).c_str());
}

// pidfd_send_signal's flag that sends to the process group the pidfd's
// process leads (Linux 6.9), for C library headers older than that.
constexpr unsigned kPidfdSignalProcessGroup = 1U << 2;

int pidfdSendSignal(int pidfd, int signal, unsigned flags) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, flags));
}

}  // namespace

bool processGroupHasLiveMembers(pid_t pgid) {
    if (pgid <= 0) return false;
    // Signal 0 delivers nothing and only tests for existence. Errors other than ESRCH, such as
    // EPERM, still mean that there may be members.
    if (::kill(-pgid, 0) != 0 && errno == ESRCH) return false;
    // Members exist, but they may all be zombies (the leader before its wait,
    // or orphans of an init that does not reap): look at their states.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    // Without the process table the states are unknown, so the members that kill found count as
    // alive.
    if (!dir) return true;
    while (const dirent* item = ::readdir(dir.get())) {
        // Process entries are named by their pid, which does not start with 0; the other entries
        // are skipped.
        if (item->d_name[0] < '1' || item->d_name[0] > '9') continue;
        const auto stat = readProcStat(::dirfd(dir.get()), item->d_name);
        // A process that went away since it was listed gives no stat and is passed over.
        if (stat && stat->pgrp == pgid && stat->state != 'Z' && stat->state != 'X') return true;
    }
    return false;
}

void setProgramOnlyVariable(const char* name, const char* value) {
    if (std::getenv(name) != nullptr) return;
    if (::setenv(name, value, /*overwrite=*/0) != 0) return;
    programOnlyPrefixes().push_back(std::string(name) + "=");
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> list;
    for (char** item = environ; item != nullptr && *item != nullptr; ++item)
        if (!isProgramOnly(*item)) list.emplace_back(*item);
    return list;
}

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const auto stat = readProcStat(pid);
    if (!stat) return std::nullopt;
    return stat->startTime;
}

Result<bool> signalProcessGroupLedBy(pid_t pgid, std::uint64_t leaderStart, int signal) {
    if (pgid <= 0)
        return fail(ErrorKind::Invalid, fmt::format("kill: invalid process group {}", pgid));
    // The pidfd pins the process that has the id now: while it is not
    // reaped, the id is its own, and the /proc entry read below is its.
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pgid, 0)));
    if (!pidfd) {
        // No process with the id (ESRCH) or only a thread (EINVAL): no leader.
        if (errno == ESRCH || errno == EINVAL) return false;
        // Without pidfds the proof is the /proc entry alone.
        if (errno != ENOSYS) return fail(ErrorKind::System, systemErrorText("pidfd_open", errno));
    }
    const auto stat = readProcStat(pgid);
    if (!stat || stat->startTime != leaderStart || stat->pgrp != pgid) return false;
    if (pidfd) {
        if (pidfdSendSignal(pidfd.get(), 0, 0) != 0) {
            if (errno == ESRCH) return false;  // reaped after the read: the read may be another's
            return fail(ErrorKind::System, systemErrorText("pidfd_send_signal", errno));
        }
        // Through the pinned process, not its number: the signal reaches its
        // group even if the id were taken again meanwhile.
        if (pidfdSendSignal(pidfd.get(), signal, kPidfdSignalProcessGroup) == 0 || errno == ESRCH)
            return true;
        if (errno != EINVAL)
            return fail(ErrorKind::System, systemErrorText("pidfd_send_signal", errno));
        // A kernel without group signals through a pidfd: by number, just
        // after the proof.
    }
    if (::kill(-pgid, signal) != 0 && errno != ESRCH)
        return fail(ErrorKind::System, systemErrorText("kill", errno));
    return true;
}

Status signalProcessGroup(pid_t pgid, int signal) {
    // Negating 0 would signal this process's own group, and negating a negative number a single
    // process.
    if (pgid <= 0)
        return fail(ErrorKind::Invalid, fmt::format("kill: invalid process group {}", pgid));
    // A group that is already gone counts as success, so a caller may signal it twice, as
    // queryUserShellPath does after an overflow.
    if (::kill(-pgid, signal) != 0 && errno != ESRCH)
        return fail(ErrorKind::System, systemErrorText("kill", errno));
    return ok();
}

}  // namespace talvane
