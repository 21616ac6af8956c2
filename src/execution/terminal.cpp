/*
 * Builds the shell line a terminal window runs, and the file that carries added variables to it.
 * writeVariablesFile comes first, and its path goes into terminalCommandLine, whose line reads the
 * file and deletes it. The VariablesFile must live until a shell has taken that over, then be
 * released; otherwise its destructor removes the file. The launcher is chosen at compile time, and
 * runToCompletion runs a program with its output discarded.
 */
#include "execution/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/system_error.h"
#include "core/unique_fd.h"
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
                // Nothing can be escaped inside single quotes, so the quoting is closed, a
                // double-quoted ' added and the quoting reopened: it's becomes 'it'"'"'s'.
                out += "'\"'\"'";
            } else {
                out += c;
            }
        }
        out += '\'';
    }
    return out;
}

VariablesFile::~VariablesFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

VariablesFile& VariablesFile::operator=(VariablesFile&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) ::unlink(path_.c_str());
        // other is left empty, so its destructor does not delete the file this object now owns.
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

Result<VariablesFile> writeVariablesFile(const PreparedCommand& command) {
    if (command.addedEnvironment.empty()) return VariablesFile{};
    std::string text;
    for (const auto& [name, value] : command.addedEnvironment) {
        text += "export " + name + "=" + shellJoin({value}) + "\n";
    }
    std::string folder;
    // A relative value is ignored, as is one that names no existing folder; both fall back to the
    // temporary folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        std::error_code error;
        if (std::filesystem::is_directory(runtime, error)) folder = runtime;
    }
    if (folder.empty()) folder = std::filesystem::temp_directory_path().string();
    // Not const: mkstemp replaces the X's in place, and the path then names the real file.
    std::string path = folder + "/talvane-variables-XXXXXX";
    // mkstemp makes the file readable and writable by its owner only.
    UniqueFd fd(::mkstemp(path.data()));
    if (!fd) return fail(ErrorKind::System, systemErrorText("mkstemp", path, errno));
    // Owned from here on, so that a failed write below also removes the file.
    VariablesFile file(path);
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ErrorKind::System, systemErrorText("write", path, errno));
        written += static_cast<std::size_t>(n);
    }
    return file;
}

std::string terminalCommandLine(const PreparedCommand& command, std::string_view variablesFile) {
    std::string line;
    if (!command.workingDirectory.empty()) {
        // With && a failed cd keeps the command from running in the wrong folder.
        line = "cd " + shellJoin({command.workingDirectory}) + " && ";
    }
    if (command.addedEnvironment.empty() || variablesFile.empty()) {
        line += shellJoin(command.args);
    } else {
        // The variables are read in a subshell, so the shell the window keeps
        // afterwards does not get them; the file is gone before the command
        // starts.
        const std::string file = shellJoin({std::string(variablesFile)});
        // For ls -l with the file /tmp/v this gives (. '/tmp/v'; rm -f '/tmp/v'; exec 'ls' '-l').
        // exec replaces the subshell, so its exit status is the command's.
        line += "(. " + file + "; rm -f " + file + "; exec " + shellJoin(command.args) + ")";
    }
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
    // The child sees the name as given in argv[0], not the path found.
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
