/*
 * After a scheduled run has failed, posts a desktop notification and, when it is clicked, starts
 * the window on that entry's log. noticeFailedScheduledRun drives it all: it stops early if a
 * window already holds a bus name for the data folder, posts, then blocks until a click, a close,
 * a backend failure, an interruption or a deadline. The deadline comes from the entry's schedule
 * through untilNextRun and clickWaitFor. A click leads to startWindowOnLastRun, which tries a
 * systemd user unit where that matters and otherwise a detached process. Backend callbacks and the
 * waiting code share two flags under one mutex.
 */
#include "cli/scheduled_notice.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "catalog/database.h"
#include "core/app_id.h"
#include "core/directories.h"
#include "core/log.h"
#include "core/system_error.h"
#include "core/texts.h"
#include "execution/file_paths.h"
#include "execution/process.h"
#include "notify/execution_notifications.h"
#include "shell/dbus/bus_names.h"
#include "shell/dbus/notification_backend_dbus.h"
#include "shell/systemd/systemd_timers.h"

extern char** environ;

namespace talvane {

namespace {

constexpr std::chrono::seconds kBusTimeout{5};
// The listening ends this long before the entry's next run.
constexpr std::chrono::seconds kBeforeNextRun{5};
constexpr std::string_view kShowLogOption = "--show-log";

// "YYYY-MM-DDTHH:MM:SS" in local time.
std::optional<std::time_t> localTime(const std::string& text) {
    // rest catches trailing text: "2025-03-01T08:00:00" converts 6 fields and passes, while the
    // same text with a "Z" converts 7 and is refused.
    std::tm tm{};
    char rest = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &rest) != 6) {
        return std::nullopt;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // A negative value lets mktime work out whether daylight saving applies at that date; 0 would
    // shift summer times by the offset.
    tm.tm_isdst = -1;
    const std::time_t time = std::mktime(&tm);
    if (time == static_cast<std::time_t>(-1)) return std::nullopt;
    return time;
}

// The window's environment: this process's, without the data folder's
// variable when the folder is the user's own.
std::vector<std::string> windowEnvironment(const std::string& dataDir) {
    std::vector<std::string> environment = currentEnvironment();
    if (isUserDataFolder(dataDir)) {
        std::erase_if(environment, [](const std::string& entry) {
            return entry.starts_with("TALVANE_DATA_DIR=");
        });
    }
    return environment;
}

// Runs systemd-run to its end: it answers once the user manager has
// started the unit.
Status startAsUserUnit(const std::string& systemdRun, const std::string& program,
                       const std::vector<std::string>& environment, std::int64_t entryId) {
    SpawnOptions options;
    options.program = systemdRun;
    options.argv = {systemdRun, "--user", "--quiet", "--collect"};
    // A unit gets the user manager's environment, not this process's, so the data folder has to be
    // handed over explicitly. After windowEnvironment the variable is there only for a folder that
    // is not the user's own.
    for (const std::string& entry : environment) {
        if (entry.starts_with("TALVANE_DATA_DIR=")) options.argv.push_back("--setenv=" + entry);
    }
    // "--" ends systemd-run's own options, so for entry 7 the unit runs the program with
    // "--show-log 7" as its arguments.
    options.argv.insert(options.argv.end(),
                        {"--", program, std::string(kShowLogOption), std::to_string(entryId)});
    options.stdoutMode = ChildOutput::Null;
    options.stderrMode = ChildOutput::Null;
    auto child = ChildProcess::spawn(options);
    if (!child) return fail(child.error());
    const ExitReport exit = child->wait();
    // Both output streams go to the null device, so the exit text is all the error can tell.
    if (!exit.success()) return fail(ErrorKind::System, "systemd-run: " + exit.text());
    return ok();
}

// Starts the window in a session of its own and leaves it: it outlives this
// process. Its input and output are the null device, its errors ours unless
// they go to a pipe, whose reader would wait for the window to end.
Status startDetached(const std::string& program, const std::vector<std::string>& environment,
                     std::int64_t entryId) {
    std::vector<std::string> argv{program, std::string(kShowLogOption), std::to_string(entryId)};
    std::vector<char*> args;
    // The pointers lead into argv's strings, which must neither move nor change until posix_spawn
    // returns; hence the list is complete before the first is taken.
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    struct stat errors {};
    // A stderr that is not open is replaced too, so that the window does not start without
    // descriptor 2.
    if (::fstat(STDERR_FILENO, &errors) != 0 || S_ISFIFO(errors.st_mode)) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    sigset_t none;
    sigemptyset(&none);
    // A signal mask survives exec. With an empty one the window does not inherit signals blocked
    // in this process.
    posix_spawnattr_setsigmask(&attributes, &none);
    // The mask set above takes effect only with its flag here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno. The pid is not waited
    // for.
    const int error =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return fail(pathError("fork/exec", program, error));
    return ok();
}

}  // namespace

// The user's own folder gives two ids, any other folder one; a window may be found under either.
std::vector<std::string> windowIdsFor(const std::string& dataDir) {
    std::vector<std::string> ids{instanceId(dataDir, false)};
    if (isUserDataFolder(dataDir)) ids.emplace_back(kAppId);
    return ids;
}

// Without a next run the limit alone applies. A run due in 60 s allows at most 55 s; one due in 3
// s, or already past, gives 0 and not a negative wait.
std::chrono::milliseconds clickWaitFor(std::optional<std::chrono::seconds> untilNextRun) {
    std::chrono::milliseconds wait = kClickWaitLimit;
    if (untilNextRun) {
        wait = std::min(wait, std::chrono::milliseconds(std::max(*untilNextRun - kBeforeNextRun,
                                                                 std::chrono::seconds(0))));
    }
    return wait;
}

// Gives nothing for an empty schedule, one that fails the check, or one without a readable next
// run. The result can be negative if that moment has just passed; clickWaitFor evens that out.
std::optional<std::chrono::seconds> untilNextRun(const std::string& schedule) {
    if (schedule.empty()) return std::nullopt;
    SystemdTimers timers{SystemdTimersOptions{}};
    auto checked = timers.check(schedule);
    if (!checked || checked->nextRun.empty()) return std::nullopt;
    const std::optional<std::time_t> next = localTime(checked->nextRun);
    if (!next) return std::nullopt;
    return std::chrono::seconds(*next - std::time(nullptr));
}

Status startWindowOnLastRun(const std::string& program, const std::string& dataDir,
                            std::int64_t entryId) {
    const std::vector<std::string> environment = windowEnvironment(dataDir);
    // systemd sets INVOCATION_ID for the processes of its units. A new session does not leave the
    // unit's control group, so a window started directly could be killed when the unit ends; a
    // unit of its own avoids that. If systemd-run is absent or fails, the direct start is still
    // tried.
    const char* unit = std::getenv("INVOCATION_ID");
    if (unit != nullptr && *unit != '\0') {
        if (const auto systemdRun = lookPath("systemd-run")) {
            const Status started = startAsUserUnit(*systemdRun, program, environment, entryId);
            if (started) return started;
            logError(std::string(texts::kOpenWindowFailed) + started.error().message);
        }
    }
    return startDetached(program, environment, entryId);
}

void noticeFailedScheduledRun(const std::string& dataDir, const Entry& entry,
                              const ExecutionResult& result,
                              const std::function<bool()>& interrupted) {
    // A window tells the run itself (and notifies when it is not in front).
    // Without a session bus there is no notification server either.
    const Result<bool> window = sessionBusNameOwned(windowIdsFor(dataDir), kBusTimeout);
    if (!window || *window) return;
    // An error here is kept and reported only if a click needs the path; the notification is
    // posted regardless.
    const Result<std::string> program = runningProgramPath();

    // What the notification's server tells; guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    bool clicked = false;
    bool over = false;  // closed, or no server to take it
    // Declared after the mutex, the condition and the flags its callbacks refer to, so it is
    // destroyed before them.
    NotificationBackendDbus backend;
    backend.start({
        .clicked =
            [&](std::int64_t) {
                {
                    const std::lock_guard lock(mutex);
                    clicked = true;
                }
                changed.notify_all();
            },
        .failed =
            [&](NotificationBackend::Failure failure, const Error& error) {
                using enum NotificationBackend::Failure;
                logError(std::string(failure == Unavailable  ? texts::kNotificationsUnavailable
                                     : failure == ServerGone ? texts::kNotificationServerGone
                                                             : texts::kNotificationNotPosted) +
                         error.message);
                {
                    const std::lock_guard lock(mutex);
                    // A failure ends the wait just as closing does, since no click can be expected
                    // any more.
                    over = true;
                }
                changed.notify_all();
            },
        .closed =
            [&](std::int64_t) {
                {
                    const std::lock_guard lock(mutex);
                    over = true;
                }
                changed.notify_all();
            },
    });
    // Shown as long as it is listened to, where the server lets it say.
    const std::chrono::milliseconds wait = clickWaitFor(untilNextRun(entry.schedule));
    Notification notification = completionNotification(entry.name, result);
    // A zero wait is not passed on: in the desktop notification protocol a timeout of 0 means that
    // it never expires.
    if (wait.count() > 0) notification.expireTimeoutMs = static_cast<int>(wait.count());
    if (backend.post(std::move(notification))) {
        // The steady clock keeps the wait's length when the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::unique_lock lock(mutex);
        // Signals are polled: the signal thread sets a flag, it does not wake us.
        while (!clicked && !over && !interrupted() && std::chrono::steady_clock::now() < deadline) {
            // Releases the mutex while waiting, so callbacks can set the flags. The 100 ms bound
            // how long an interruption goes unnoticed.
            changed.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    // A click counts even if the notification was also closed. The lock is dropped before stop(),
    // so a callback waiting for the mutex can still finish; a click arriving after this copy is
    // ignored.
    bool open = false;
    {
        const std::lock_guard lock(mutex);
        open = clicked;
    }
    (void)backend.stop();
    if (!open) return;
    const Status started = program ? startWindowOnLastRun(*program, dataDir, result.entryId)
                                   : Status(fail(program.error()));
    if (!started) logError(std::string(texts::kOpenWindowFailed) + started.error().message);
}

}  // namespace talvane
