#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/schedule_timers.h"
#include "shell/systemd/unit_files.h"

namespace talvane {

struct SystemdTimersOptions {
    UnitTarget target;
    // Where the units are written; "" is the user manager's folder,
    // $XDG_CONFIG_HOME/systemd/user (else ~/.config/systemd/user).
    std::string unitDir;
    // The programs, bare names searched in PATH at each call.
    std::string systemctl = "systemctl";
    std::string systemdAnalyze = "systemd-analyze";
};

// ScheduleTimers on the systemd user manager: per entry a timer and a
// oneshot service in the user's unit folder (see unit_files.h), written
// atomically, then `systemctl --user daemon-reload` and `enable --now` (or
// `disable --now` before removing them). Calendar expressions are checked
// with `systemd-analyze calendar`; the one place that writes units checks
// the value it is given again and writes the normalised form systemd
// answered, so no value reaches a unit file unchecked. Every program runs
// from an argument vector, never through a shell.
class SystemdTimers final : public ScheduleTimers {
public:
    explicit SystemdTimers(SystemdTimersOptions options);

    Result<CalendarCheck> check(const std::string& expression) override;
    Status available() override;
    Status install(const EntryTimer& timer) override;
    Status remove(std::int64_t entryId) override;
    Status reconcile(const std::vector<EntryTimer>& wanted) override;

    // The folder the units go to.
    const std::string& unitDir() const { return unitDir_; }

private:
    Status systemctl(std::vector<std::string> arguments);
    // Writes the entry's units for the calendar value once check() took it
    // (Invalid, and nothing written, when it does not).
    Status writeUnits(const EntryTimer& timer);
    Status removeFiles(std::int64_t entryId);

    SystemdTimersOptions options_;
    std::string unitDir_;
};

// The options for the units of the data folder's entries: the folder made
// absolute, its instance id (the default one when TALVANE_DATA_DIR is not
// set) and the program the services run.
SystemdTimersOptions timersForDataFolder(const std::string& dataDir, const std::string& program);

// The absolute path of the running program (/proc/self/exe).
Result<std::string> runningProgramPath();

// The program a schedule's service runs, found from the running program:
// itself when it is `talvane`; else (the headless driver) `talvane` in the
// same folder as installed, or in a build tree the application's binary
// (<build>/src/app/talvane beside <build>/src/tools/talvane-headless). Only
// an executable file that systemd can name in ExecStart=; nothing when
// there is none.
std::optional<std::string> programForSchedules(const std::string& runningProgram);

// `systemd-analyze calendar` output read: the "Normalized form:" and
// "Next elapse:" lines ("Wed 2026-12-16 10:00:00 UTC" becomes
// "2026-12-16T10:00:00", "never" becomes ""). Nothing when the output has no
// normalised form.
std::optional<CalendarCheck> parseCalendarOutput(std::string_view output);

}  // namespace talvane
