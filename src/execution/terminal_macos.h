#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "execution/terminal.h"

namespace talvane {

// Backslashes doubled, then a backslash put before every double quote.
std::string escapeAppleScript(std::string_view text);

// The AppleScript that has Terminal run the line in a new window.
std::string terminalAppleScript(std::string_view line);

// Has Terminal run the command line: osascript -e <terminalAppleScript>.
// Fails when osascript cannot be started or exits with a status other than 0,
// and, for a command that adds variables, when Terminal's shell has not read
// their file within variablesBound (the file is then removed). Plain text
// and process code: part of the program on macOS only, built on every
// platform for its tests.
class OsascriptTerminalLauncher : public TerminalLauncher {
public:
    explicit OsascriptTerminalLauncher(
        std::chrono::milliseconds variablesBound = kVariablesFileBound)
        : variablesBound_(variablesBound) {}
    Status launch(const PreparedCommand& command) override;

private:
    std::chrono::milliseconds variablesBound_;
};

}  // namespace talvane
