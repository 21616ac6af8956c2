#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/texts.h"
#include "execution/command.h"

namespace talvane {

// Printed by the terminal's shell when the command is over: two empty lines
// and "进程已结束，退出码：" with the exit status.
inline constexpr std::string_view kTerminalEndReport = texts::kTerminalEndReport;

// Every element single-quoted for a POSIX shell ('' for an empty one, a
// single quote written as '"'"'), joined by spaces.
std::string shellJoin(const std::vector<std::string>& words);

// How long a variables file waits for the terminal's shell to read it. A
// launch waits for that (it tells a command that started from a terminal
// that failed first) and, when the bound passes, removes the file and fails.
inline constexpr std::chrono::milliseconds kVariablesFileBound{std::chrono::seconds(60)};

// The run's added variables as `export NAME='value'` lines in a new file
// that only the user can read, for the terminal's shell to read and delete:
// a value on the shell's command line could be read by every user of the
// machine. The file's name carries the id of the process that wrote it
// (talvane-variables-<pid>-XXXXXX), so that a later start can tell the files
// of a program that has ended. The file goes when this object does, unless
// the shell consumed it; one still there when the program exits is removed
// then (the program keeps a list of the files it wrote that are not gone).
class VariablesFile {
public:
    VariablesFile() = default;
    explicit VariablesFile(std::string path);
    ~VariablesFile();
    VariablesFile(VariablesFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    VariablesFile& operator=(VariablesFile&& other) noexcept;
    VariablesFile(const VariablesFile&) = delete;
    VariablesFile& operator=(const VariablesFile&) = delete;

    // Empty when the run adds no variable.
    const std::string& path() const { return path_; }
    // True once the file is gone (the terminal's shell read and deleted it),
    // and when there is none.
    bool consumed() const;
    // Looks every few milliseconds whether the file is consumed, until it is,
    // until `until` or until giveUp answers true; answers whether it is (asked
    // once more after giveUp, so that a shell that read it just then counts).
    bool awaitConsumed(std::chrono::steady_clock::time_point until,
                       const std::function<bool()>& giveUp = {}) const;
    // Forgets a file that is gone.
    void release();

private:
    void remove();

    std::string path_;
};

// Writes the command's added variables to a new file in the user's runtime
// folder ($XDG_RUNTIME_DIR, else the temporary folder); no file when it adds
// none.
Result<VariablesFile> writeVariablesFile(const PreparedCommand& command);

// Removes the variables files in that folder that no live program owns:
// those whose writing process has ended, and those older than
// kVariablesFileBound whose name has no process id. Only regular files of
// this user with mode 0600 are removed; a link or any other file stays.
// Done once at start (makeDefaultTerminalLauncher).
void removeAbandonedVariablesFiles();

// The shell line a terminal runs for the command: "cd <dir> && " when it has
// a working directory, the quoted argument vector, then the end report. When
// the command adds variables, the vector runs in a subshell that first reads
// and deletes variablesFile (writeVariablesFile's), so that the variables are
// set for the command alone. Only the argument vector, the working directory
// and the added variables are used.
std::string terminalCommandLine(const PreparedCommand& command, std::string_view variablesFile);

// Runs a prepared command visibly in a new terminal window, without watching
// it further.
class TerminalLauncher {
public:
    virtual ~TerminalLauncher() = default;
    // Success once the terminal has been told to run the command.
    virtual Status launch(const PreparedCommand& command) = 0;
};

// The launcher of this platform: osascript driving Terminal on macOS, a
// terminal emulator found on PATH elsewhere. Removes the variables files
// that runs of ended programs left behind first.
std::unique_ptr<TerminalLauncher> makeDefaultTerminalLauncher();

// Runs a program found on PATH with the arguments and waits for it; fails
// with the start failure or its exit report ("exit status 1").
Status runToCompletion(const std::string& name, const std::vector<std::string>& args);

}  // namespace talvane
