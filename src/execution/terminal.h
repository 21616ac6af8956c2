#pragma once

#include <memory>
#include <string>
#include <string_view>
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

// The shell line a terminal runs for the command: "cd <dir> && " when it has
// a working directory, the run's added variables as NAME='value'
// assignments, the quoted argument vector, then the end report. Only the
// argument vector, the working directory and the added variables are used.
std::string terminalCommandLine(const PreparedCommand& command);

// Runs a prepared command visibly in a new terminal window, without watching
// it further.
class TerminalLauncher {
public:
    virtual ~TerminalLauncher() = default;
    // Success once the terminal has been told to run the command.
    virtual Status launch(const PreparedCommand& command) = 0;
};

// The launcher of this platform: osascript driving Terminal on macOS, a
// terminal emulator found on PATH elsewhere.
std::unique_ptr<TerminalLauncher> makeDefaultTerminalLauncher();

// Runs a program found on PATH with the arguments and waits for it; fails
// with the start failure or its exit report ("exit status 1").
Status runToCompletion(const std::string& name, const std::vector<std::string>& args);

}  // namespace talvane
