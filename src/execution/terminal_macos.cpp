/*
 * Opens a command line in a macOS Terminal window by wrapping it in an AppleScript and passing
 * that to osascript. The line is escaped first because it sits inside a double-quoted AppleScript
 * string.
 */
#include "execution/terminal_macos.h"

namespace talvane {

std::string escapeAppleScript(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // One pass, so a backslash added before a quote is not doubled itself: a"b\c becomes
        // a\"b\\c.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

std::string terminalAppleScript(std::string_view line) {
    std::string script = "tell application \"Terminal\"\nactivate\ndo script \"";
    script += escapeAppleScript(line);
    script += "\"\nend tell";
    return script;
}

Status OsascriptTerminalLauncher::launch(const PreparedCommand& command) {
    auto variables = writeVariablesFile(command);
    if (!variables) return fail(variables.error());
    const std::string line = terminalCommandLine(command, variables->path());
    Status status = runToCompletion("osascript", {"-e", terminalAppleScript(line)});
    // Terminal's shell deletes the file once it has read it.
    if (status) variables->release();
    return status;
}

}  // namespace talvane
