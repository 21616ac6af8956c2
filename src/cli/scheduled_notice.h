#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.h"
#include "core/result.h"
#include "execution/execution_records.h"

namespace talvane {

// The ids a window of the data folder may run under on the session bus: the
// folder's own (core/app_id.h) and, for the user's data folder, the default
// one (a window started without TALVANE_DATA_DIR).
std::vector<std::string> windowIdsFor(const std::string& dataDir);

// The longest a failed scheduled run's notification is listened to for a
// click: the run's unit stays active meanwhile, and a timer that elapses
// while its service is active starts nothing.
inline constexpr std::chrono::seconds kClickWaitLimit{180};

// How long to listen for a click: kClickWaitLimit, but ending a little
// before the entry's next scheduled run (`untilNextRun`, when known).
std::chrono::milliseconds clickWaitFor(std::optional<std::chrono::seconds> untilNextRun);

// The time until the calendar expression next elapses, from
// `systemd-analyze calendar`; nothing when it never does or cannot be read.
std::optional<std::chrono::seconds> untilNextRun(const std::string& schedule);

// The window on the entry's last run: `program --show-log <id>`, in a
// session of its own, with this process's environment (without
// TALVANE_DATA_DIR for the user's data folder, so that it is the same
// application the menu starts). Run by a systemd unit (INVOCATION_ID set),
// whose processes end with it, the window is started as a unit of the user
// manager of its own (systemd-run --user); when that fails, directly.
Status startWindowOnLastRun(const std::string& program, const std::string& dataDir,
                            std::int64_t entryId);

// After `talvane run --scheduled` failed: when no window of the data folder
// runs (a window tells the run itself, through its watcher), posts the
// completion notification as a window does and listens for a click for
// clickWaitFor() at most, as long as the notification stays and
// `interrupted` answers false; a click starts the window on the entry's last
// run. Every failure is one log line; nothing changes the run's outcome.
//
// The command listens itself because a notification server reports a click
// (ActionInvoked) only to the connection that posted it, on every server
// that offers actions; what a server does with a click once that process is
// gone differs (GNOME Shell starts the desktop entry, without the entry to
// show; others do nothing), so the desktop-entry hint is kept for that case.
void noticeFailedScheduledRun(const std::string& dataDir, const Entry& entry,
                              const ExecutionResult& result,
                              const std::function<bool()>& interrupted);

}  // namespace talvane
