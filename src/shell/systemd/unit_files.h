#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvane {

// What the units of an entry's schedule run and where: the program's
// absolute path and the data folder its runs use.
struct UnitTarget {
    std::string instanceId;  // the units' name prefix (core/app_id.h)
    std::string program;     // absolute path of the talvane binary
    std::string dataDir;     // TALVANE_DATA_DIR of the runs
};

// "<instance id>.entry-<id>.timer" / ".service".
std::string timerUnitName(std::string_view instanceId, std::int64_t entryId);
std::string serviceUnitName(std::string_view instanceId, std::int64_t entryId);
// "<instance id>.entry-": the start of every unit name of one instance.
std::string unitNamePrefix(std::string_view instanceId);

// One word as a systemd unit file writes it: in double quotes, with "\\",
// "\"" and control characters escaped C-style and "%" doubled (specifiers).
// "$" stays: neither an ExecStart= program path nor an Environment= value
// is expanded.
std::string quoteUnitWord(std::string_view word);

// Whether systemd takes the path as an ExecStart= program: it refuses one
// with quotes, backslashes or control characters in it.
bool usableAsUnitProgram(std::string_view path);

// The units' Description=: "Talvane: <entry name> (entry <id>)", or
// "Talvane: entry <id>" for an empty name. systemd takes the value as it
// stands but for its specifiers, so the name is written as quoteUnitWord
// writes a word's characters, without the quotes: "%" doubled, control
// characters (C0, DEL, C1) as escapes, bytes that are not UTF-8 as U+FFFD.
// No line break reaches the unit, and the line ends with the entry's id.
std::string unitDescription(std::int64_t entryId, std::string_view entryName);

// The timer: OnCalendar= the normalised expression, Persistent=true (a run
// missed while the machine was off or asleep happens at the next start),
// AccuracySec=1s (systemd's default lets a timer fire up to a minute late),
// wanted by timers.target.
std::string timerUnitText(std::int64_t entryId, std::string_view entryName,
                          std::string_view calendar);
// The service: Type=oneshot, ExecStart=<program> run --scheduled <id> and
// Environment=TALVANE_DATA_DIR=<data folder>.
std::string serviceUnitText(const UnitTarget& target, std::int64_t entryId,
                            std::string_view entryName);

}  // namespace talvane
