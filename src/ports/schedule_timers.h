#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace talvane {

// A calendar expression as the timer system reads it.
struct CalendarCheck {
    std::string normalized;  // the expression in its normalised form
    // Local time of the next elapse, "YYYY-MM-DDTHH:MM:SS"; "" when the
    // expression never elapses again.
    std::string nextRun;
};

// The timer of one entry: runs it when the calendar expression elapses.
struct EntryTimer {
    std::int64_t entryId = 0;
    std::string calendar;  // as saved (normalised); checked again before it is written
    std::string name;      // the entry's, for the units' descriptions (user text)
    bool operator==(const EntryTimer&) const = default;
};

// The system's timers for the entries' schedules (on Linux, systemd user
// timers). Each call may block on child processes. Failures: Invalid for an
// expression the timer system does not accept, NotFound when the program the
// timers would run is not there, System when the timer system cannot be
// used (missing tools, no user manager, files not writable).
//
// A calendar value reaches a timer only through check(), whichever way it
// comes (a save, the catalogue at start, a catalogue restored or synced):
// install and reconcile check every value themselves.
class ScheduleTimers {
public:
    virtual ~ScheduleTimers() = default;
    // Checks and normalises a calendar expression (never empty).
    virtual Result<CalendarCheck> check(const std::string& expression) = 0;
    // Fails unless timers can be installed now (the program is there, the
    // user manager answers).
    virtual Status available() = 0;
    // Writes the entry's timer and what it runs, and starts the timer;
    // replaces what the entry had. A calendar check() refuses writes
    // nothing and removes what the entry had (Invalid).
    virtual Status install(const EntryTimer& timer) = 0;
    // Stops the entry's timer and removes its files; none is no failure.
    virtual Status remove(std::int64_t entryId) = 0;
    // Brings the installed timers in line with the wanted ones: others
    // removed, missing or different ones written and started. A wanted
    // calendar check() refuses is skipped with one log line, and the
    // entry's units are removed.
    virtual Status reconcile(const std::vector<EntryTimer>& wanted) = 0;
};

}  // namespace talvane
