#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/records.h"
#include "core/result.h"
#include "execution/run_input.h"

namespace talvane {

// A process ready to start: what runs, with which arguments, where and with
// which environment.
struct PreparedCommand {
    // The file to execute: a path, or the file a bare name was found as
    // (findProgram; the bare name itself when it was not found).
    std::string program;
    // The argument vector; its first element names the program as written
    // (a bare name stays bare).
    std::vector<std::string> args;
    // Empty: the child inherits this process's current directory.
    std::string workingDirectory;
    // No value: the child inherits this process's environment.
    std::optional<std::vector<std::string>> environment;
    // The variables the run sets on top of that environment, in the order
    // set (parameters' TALVANE_PARAM_*, then the entry's own): already in
    // `environment`; a terminal's shell line sets them itself.
    std::vector<std::pair<std::string, std::string>> addedEnvironment;
    // Set when a bare program name was not found; starting then fails with it.
    std::optional<Error> startFailure;
    // A terminal window's title (the entry's name); empty: the emulator's own.
    std::string title;
};

// How a file with a known extension is run.
enum class LaunchStyle {
    Interpreter,   // program, script path, arguments
    PowerShell,    // pwsh, "-File", script path, arguments
    AppBundle,     // open, "-a", bundle path ["--args", arguments]
    WindowsBatch,  // refused
};

struct ExtensionRule {
    std::string_view extension;  // lower case, with the dot
    std::string_view program;    // empty for WindowsBatch
    bool readsFirstLine;         // an existing file's "#!" line decides first
    LaunchStyle style;
};

// The rule for an extension compared in lower case; nullptr for any other.
const ExtensionRule* findExtensionRule(std::string_view extension);

// "~", "~/…" and "~\…" with the home folder from HOME; every other path (and
// every path when HOME is empty) unchanged.
std::string expandHome(std::string_view path);

struct ShebangCommand {
    PreparedCommand command;
    bool found = false;
};

// Builds the command from the script's "#!" line: interpreter, the line's
// other words, the script path, the arguments. found is false (and no
// failure) when the first line is not a "#!" line.
Result<ShebangCommand> commandFromShebang(const std::string& scriptPath,
                                          const std::vector<std::string>& arguments);

// Turns an entry into a prepared command (program, arguments with the
// parameters' values placed, working directory, login-shell PATH, then the
// parameters' TALVANE_PARAM_* and the entry's environment variables).
// Failures carry the texts shown to the user.
Result<PreparedCommand> prepareCommand(const Entry& entry, const RunInput& input = {});

// The entry's path as an absolute local path, for revealing it in the file
// manager.
Result<std::string> resolveEntryPath(const Entry& entry);

// Whether an entry's path names something a run can find, looked up without
// running anything: the path itself (after "~" expansion; a relative one
// against this process's current directory, as a run looks it up, or
// against the working directory), or a program of that name (findProgram:
// this process's PATH, the login shell's, the system's default path). An
// empty path names nothing.
bool commandFound(std::string_view scriptPath, std::string_view workingDirectory);

// The folder a file dialog opened for this path starts in: the path itself
// when it is a folder, else the nearest folder above it that exists (after
// "~" expansion). Empty for an empty or relative path: a bare command names
// no folder.
std::string dialogFolderFor(std::string_view path);

}  // namespace talvane
