/*
 * Runs a command line in a new Terminal window by wrapping it twice: as a quoted string inside an
 * AppleScript, and that script as an argument to osascript. The variables file is written first
 * because the shell line is built from its path, and launch keeps hold of the file until
 * Terminal's shell has read it.
 */
#include "execution/terminal_macos.h"

#include <fmt/format.h>

#include "core/texts.h"

namespace talvane {

std::string escapeAppleScript(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so a backslash added before a quote is not doubled again: a\"b
    // becomes a\\\"b.
    for (const char c : text) {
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
    // Success here means only that osascript exited with 0; whether the window's shell got going
    // is learned from the wait below.
    if (!status) return status;
    // Terminal's shell deletes the file once it has read it; one it has not
    // read in time goes with `variables`.
    if (!variables->awaitConsumed(std::chrono::steady_clock::now() + variablesBound_)) {
        return fail(ErrorKind::System,
                    fmt::format(texts::kTerminalDidNotStart,
                                std::chrono::duration<double>(variablesBound_).count()));
    }
    variables->release();
    return ok();
}

}  // namespace talvane
