#pragma once

#include <string>
#include <string_view>

#include "execution/terminal.h"

namespace talvane {

// Backslashes doubled, then a backslash put before every double quote.
std::string escapeAppleScript(std::string_view text);

// The AppleScript that has Terminal run the line in a new window.
std::string terminalAppleScript(std::string_view line);

// Has Terminal run the command line: osascript -e <terminalAppleScript>.
// Fails when osascript cannot be started or exits with a status other than 0.
// Plain text and process code: part of the program on macOS only, built on
// every platform for its tests.
class OsascriptTerminalLauncher : public TerminalLauncher {
public:
    Status launch(const PreparedCommand& command) override;
};

}  // namespace talvane
