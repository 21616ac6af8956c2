#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.h"
#include "core/result.h"

namespace talvane {

// The exit statuses of `talvane run` besides the entry's own (128 + N for
// an entry killed by signal N).
namespace exit_status {
inline constexpr int kUsage = 64;
inline constexpr int kInvalidParameters = 65;
inline constexpr int kNotFound = 66;        // or a name that is not unique
inline constexpr int kAlreadyRunning = 75;  // or a scheduled run skipped
inline constexpr int kCannotStart = 127;
inline constexpr int kStopped = 130;  // Ctrl+C, SIGTERM, or stopped from a window
// export, import and backup (and list): the catalogue could not be read or
// written; a file given that is not a catalogue document (or a newer one,
// or one with a fault); one that cannot be read; one that cannot be
// written or exists already (backup without --force).
inline constexpr int kFailed = 1;
inline constexpr int kBadDocument = 65;
inline constexpr int kNoInput = 66;
inline constexpr int kCannotCreate = 73;
}  // namespace exit_status

// True when the arguments (argv without the program's name) ask for a
// sub-command rather than the window: "run", "list", "export", "import",
// "backup", "help", "--help".
bool isCommandLine(const std::vector<std::string>& args);

// What `talvane run` was asked.
struct RunRequestLine {
    bool scheduled = false;
    ParameterValues values;  // the --param values, in the order given
    std::string entry;       // an id, a unique name or group/name
};

// Reads run's arguments (after "run"); fails (Invalid) with the text to
// show before the usage.
Result<RunRequestLine> parseRunArguments(const std::vector<std::string>& args);

// The entry an argument names: all digits is an id, else an entry name that
// is unique in the catalogue or "<group>/<name>". Fails (NotFound) with
// "找不到入口：…" or "入口名称不唯一：…".
Result<Entry> findEntry(const AppState& state, std::string_view spec);

// `talvane list`: the groups with their entries, one block per group, or one
// JSON document (groups, each with its entries; never a secret value).
std::string listText(const AppState& state);
std::string listJson(const AppState& state);

// What `talvane backup` was asked: the copy's path, and whether it may
// replace a file there.
struct BackupRequestLine {
    bool force = false;
    std::string target;
};

// Reads backup's arguments (after "backup"); fails (Invalid) with the text
// to show before the usage.
Result<BackupRequestLine> parseBackupArguments(const std::vector<std::string>& args);

// Runs a sub-command with the process's standard streams and answers the
// exit status. The data folder is the window's (TALVANE_DATA_DIR or the
// default one). Takes SIGINT, SIGTERM and SIGHUP for the whole process.
int runCommandLine(const std::vector<std::string>& args);

}  // namespace talvane
