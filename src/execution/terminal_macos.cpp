#include "execution/terminal_macos.h"

namespace talvane {

Status OsascriptTerminalLauncher::launch(const PreparedCommand& command) {
    return runToCompletion("osascript", {"-e", terminalAppleScript(terminalCommandLine(command))});
}

}  // namespace talvane
