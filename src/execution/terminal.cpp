#include "execution/terminal.h"

#include "execution/file_paths.h"
#include "execution/process.h"
#ifdef __APPLE__
#include "execution/terminal_macos.h"
#else
#include "execution/terminal_linux.h"
#endif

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

std::string terminalCommandLine(const PreparedCommand& command) {
    std::string line;
    if (!command.workingDirectory.empty()) {
        line = "cd " + shellJoin({command.workingDirectory}) + " && ";
    }
    // The run's own variables as assignments before the command: set for it
    // alone (the shell the window keeps does not get them), the values
    // single-quoted like every word, the names identifiers already.
    for (const auto& [name, value] : command.addedEnvironment) {
        line += name + "=" + shellJoin({value}) + " ";
    }
    line += shellJoin(command.args);
    line += kTerminalEndReport;
    return line;
}

Status runToCompletion(const std::string& name, const std::vector<std::string>& args) {
    SpawnOptions options;
    options.program = name;
    if (name.find('/') == std::string::npos) {
        auto found = lookPath(name);
        if (!found) return fail(ErrorKind::NotFound, notFoundInPathText(name));
        options.program = *found;
    }
    options.argv.push_back(name);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdoutMode = ChildOutput::Null;
    options.stderrMode = ChildOutput::Null;
    auto child = ChildProcess::spawn(options);
    if (!child) return fail(child.error());
    const ExitReport report = child->wait();
    if (!report.success()) return fail(ErrorKind::System, report.text());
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
