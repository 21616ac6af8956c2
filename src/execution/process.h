#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/system_error.h"
#include "core/unique_fd.h"

namespace talvane {

// The description of a signal as the exit report gives it ("terminated",
// "killed", "interrupt"…); "signal N" for one without a name.
std::string signalDescription(int signal);

// How a child ended, as the wait reports it.
struct ExitReport {
    enum class Kind { Exited, Signaled, WaitFailed };
    Kind kind = Kind::WaitFailed;
    int status = 0;  // exit status for Exited, signal number for Signaled
    bool coreDumped = false;
    std::string waitError;  // for WaitFailed

    static ExitReport exited(int status) { return {Kind::Exited, status, false, {}}; }
    static ExitReport signaled(int signal, bool core) { return {Kind::Signaled, signal, core, {}}; }
    static ExitReport waitFailed(std::string text) {
        return {Kind::WaitFailed, 0, false, std::move(text)};
    }

    bool success() const { return kind == Kind::Exited && status == 0; }
    // "exit status 3", "signal: terminated", "signal: segmentation fault (core
    // dumped)", or the wait's failure text.
    std::string text() const;
};

// Sets a variable in this program's environment for the program's own use
// (options of a library it runs, which its helper processes inherit) and
// keeps it from the children spawned here: they get the environment without
// it. A variable that is set already (by the user) stays as it is and is
// inherited as before. Not thread-safe: call before any thread starts.
void setProgramOnlyVariable(const char* name, const char* value);

// What a child starts from: this process's environment as name=value
// entries, without the variables of setProgramOnlyVariable().
std::vector<std::string> currentEnvironment();

enum class ChildOutput { Pipe, Null };

struct SpawnOptions {
    // The file to execute. A relative path is resolved against the working
    // directory (the chdir happens first). No search in PATH happens here.
    std::string program;
    // The argument vector, first element included.
    std::vector<std::string> argv;
    // Empty: the child inherits the current directory.
    std::string workingDirectory;
    // No value: the child inherits currentEnvironment(). A given list is the
    // child's environment as it stands.
    std::optional<std::vector<std::string>> environment;
    // A new session (setsid) instead of only a new process group. Either way
    // the child leads its own process group (pgid = pid).
    bool newSession = false;
    ChildOutput stdoutMode = ChildOutput::Pipe;
    ChildOutput stderrMode = ChildOutput::Pipe;
    // A descriptor the child keeps, as its descriptor 3 (the run's lock);
    // -1 for none.
    int inheritFd = -1;
};

// One started child process, owned: its output pipes (read ends, close on
// exec) and its exit. The child runs with standard input from /dev/null, only
// descriptors 0-2 open (and 3, when it inherits one), default signal
// dispositions and an empty signal mask, in a process group of its own.
//
// A child that is still unreaped when its owner goes away receives SIGKILL
// (its whole group) and is reaped, so no zombie stays behind. Not thread-safe:
// one thread owns it; other threads stop it through signalProcessGroup(pid()).
class ChildProcess {
public:
    // Failure texts: "fork/exec <program>: <reason>" (for a script whose "#!"
    // interpreter is missing, followed by its path, or by a note on a first
    // line that ends in a carriage return), "chdir <dir>: <reason>",
    // "pipe: <reason>".
    static Result<ChildProcess> spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Read ends of the output pipes (invalid for ChildOutput::Null).
    UniqueFd& stdoutPipe() { return stdout_; }
    UniqueFd& stderrPipe() { return stderr_; }
    // A descriptor that becomes readable when the child exits (a pidfd), or -1
    // when the system offers none; then pollExit has to be called repeatedly.
    int exitFd() const { return pidfd_.get(); }

    // Non-blocking: the exit report once the child has ended, else nothing.
    // The child stays a zombie until reap()/wait(), so its pid (and process
    // group id) cannot be reused meanwhile.
    std::optional<ExitReport> pollExit();
    // Blocks until the child has ended, reaps it and answers the report.
    ExitReport wait();
    bool reaped() const { return reaped_; }

private:
    ChildProcess() = default;
    void release();
    ExitReport reapNow();

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    UniqueFd stdout_;
    UniqueFd stderr_;
    std::optional<ExitReport> report_;
    bool reaped_ = false;
};

// True while the process group pgid has a member that has not ended: a
// zombie (an ended process nobody reaped yet, such as the group's own leader
// before its wait) does not count. Where the process table cannot be read,
// any member counts.
bool processGroupHasLiveMembers(pid_t pgid);

// Sends a signal to the process group pgid. A group that no longer exists
// (ESRCH) counts as success. pgid <= 0 is refused, never passed to kill.
Status signalProcessGroup(pid_t pgid, int signal);

// When process pid started, in clock ticks after boot (field 22 of
// /proc/<pid>/stat). With the id it tells a process from a later one that
// was given the same id. Nothing when there is no such process; a zombie
// (ended, not yet reaped) still has one.
std::optional<std::uint64_t> processStartTime(pid_t pid);

// Sends a signal to the process group pgid only while it is led by the
// process that started at leaderStart (processStartTime): that process has
// the id pgid, is not reaped, and is in group pgid. Answers false, sending
// nothing, when that cannot be shown (no process with the id, another one
// that started later, a leader that left its group). Signal 0 only looks.
// A group whose members end meanwhile counts as signalled. For groups this
// process did not start and cannot wait for (another process's runs).
Result<bool> signalProcessGroupLedBy(pid_t pgid, std::uint64_t leaderStart, int signal);

}  // namespace talvane
