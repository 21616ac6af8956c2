#include "execution/terminal.h"

#include "execution/file_paths.h"
#include "execution/process.h"
#include "execution/terminal_linux.h"
#include "execution/terminal_macos.h"

namespace talvane {

std::string shellJoin(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        const std::string& word = words[i];
        if (word.empty()) {
            out += "''";
            continue;
        }
        out += '\'';
        for (const char c : word) {
            if (c == '\'') {
                out += "'\"'\"'";
            } else {
                out += c;
            }
        }
        out += '\'';
    }
    return out;
}

std::string escapeAppleScript(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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

std::string terminalCommandLine(const PreparedCommand& command) {
    std::string line;
    if (!command.workingDirectory.empty()) {
        line = "cd " + shellJoin({command.workingDirectory}) + " && ";
    }
    line += shellJoin(command.args);
    line += kTerminalEndReport;
    return line;
}

std::string terminalAppleScript(std::string_view line) {
    std::string script = "tell application \"Terminal\"\nactivate\ndo script \"";
    script += escapeAppleScript(line);
    script += "\"\nend tell";
    return script;
}

Status runToCompletion(const std::string& name, const std::vector<std::string>& args) {
    SpawnOptions options;
    options.program = name;
    if (name.find('/') == std::string::npos) {
        auto found = lookPath(name);
        if (!found) return fail(notFoundInPathText(name));
        options.program = *found;
    }
    options.argv.push_back(name);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdoutMode = ChildOutput::Null;
    options.stderrMode = ChildOutput::Null;
    auto child = ChildProcess::spawn(options);
    if (!child) return fail(child.error());
    const ExitReport report = child->wait();
    if (!report.success()) return fail(report.text());
    return ok();
}

std::unique_ptr<TerminalLauncher> makeDefaultTerminalLauncher() {
#ifdef __APPLE__
    return std::make_unique<OsascriptTerminalLauncher>();
#else
    return std::make_unique<EmulatorTerminalLauncher>();
#endif
}

}  // namespace talvane
