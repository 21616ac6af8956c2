#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "execution/terminal.h"

namespace talvane {

// Terminal emulators tried, in this order, on PATH.
inline constexpr std::string_view kTerminalEmulators[] = {
    "x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "kitty",
    "alacritty",           "xterm",
};

// The emulator's arguments (without its own name) for running `command` (an
// argument vector) in a new window titled `title` (none when it is empty):
// xterm and x-terminal-emulator (Debian's policy asks it of every one) -T,
// gnome-terminal, xfce4-terminal, kitty and alacritty --title, konsole its
// profile's tab title (-p tabtitle=).
std::vector<std::string> emulatorArguments(std::string_view emulator, const std::string& title,
                                           const std::vector<std::string>& command);

// The shell that runs the line and its end report.
inline constexpr const char* kPosixShell = "/bin/sh";
// xterm's fonts: the system's monospace face for the cells, and a face with
// CJK characters (any face with Chinese when this family is missing) for the
// double-width ones, so that Latin text keeps narrow cells.
inline constexpr std::string_view kXtermFont = "monospace";
inline constexpr std::string_view kXtermWideFont = "Noto Sans Mono CJK SC:lang=zh-cn";

// The argument vector the emulator runs: /bin/sh -c "<line>; exec <shell> -i",
// the interactive shell ($SHELL when it is an executable absolute path, else
// /bin/sh) keeping the window open.
std::vector<std::string> terminalShellCommand(const std::string& line);

// Runs the command line of terminalCommandLine in a new window of the first
// terminal emulator found on PATH (an x-terminal-emulator that leads to xterm
// or its wrappers runs as xterm), in a session of its own. An emulator that
// exits with a status other than 0 before the command started is the
// failure ("exit status 1"). A command that adds variables has started once
// the window's shell has read their file: the launch waits for that (also
// after an emulator that handed the line to a server of its own and exited
// with 0), for at most variablesBound, then removes the file and fails. A
// command without variables counts as started when the emulator has not
// failed within earlyExitWindow.
class EmulatorTerminalLauncher : public TerminalLauncher {
public:
    explicit EmulatorTerminalLauncher(
        std::chrono::milliseconds earlyExitWindow = std::chrono::milliseconds(500),
        std::chrono::milliseconds variablesBound = kVariablesFileBound);
    Status launch(const PreparedCommand& command) override;

private:
    std::chrono::milliseconds earlyExitWindow_;
    std::chrono::milliseconds variablesBound_;
};

}  // namespace talvane
