#pragma once

#include "execution/terminal.h"

namespace talvane {

// Has Terminal run the command line: osascript -e <terminalAppleScript>.
// Fails when osascript cannot be started or exits with a status other than 0.
// Plain process code, so it builds (and is tested) on every platform.
class OsascriptTerminalLauncher : public TerminalLauncher {
public:
    Status launch(const PreparedCommand& command) override;
};

}  // namespace talvane
