#include "execution/terminal_linux.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/texts.h"
#include "execution/file_paths.h"
#include "execution/output_pump.h"
#include "execution/process.h"

namespace talvane {

namespace {

bool isExecutable(const std::string& path) {
    struct stat info {};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &info) == 0 &&
           !S_ISDIR(info.st_mode) && (info.st_mode & 0111) != 0;
}

// x-terminal-emulator is a link (through /etc/alternatives) to the emulator
// the system chose. When that is xterm or one of its wrapper scripts (lxterm,
// uxterm, koi8rxterm, which pick the encoding from the locale and leave the
// bitmap font), the xterm beside it is started instead, with xterm's own
// options for UTF-8 and a font with CJK characters.
std::optional<std::string> xtermBehind(const std::string& path) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    const std::string name = target.filename().string();
    if (name != "xterm" && name != "lxterm" && name != "uxterm" && name != "koi8rxterm") {
        return std::nullopt;
    }
    std::string xterm = (target.parent_path() / "xterm").string();
    if (!isExecutable(xterm)) return std::nullopt;
    return xterm;
}

std::string userShell() {
    const char* shell = std::getenv("SHELL");
    return shell ? shell : "";
}

}  // namespace

std::vector<std::string> emulatorArguments(std::string_view emulator, const std::string& title,
                                           const std::vector<std::string>& command) {
    std::vector<std::string> args;
    if (emulator == "xfce4-terminal") args.emplace_back("--disable-server");
    if (!title.empty()) {
        // In one word where the option allows it, so that a title beginning
        // with "-" is never read as an option.
        if (emulator == "xterm" || emulator == "x-terminal-emulator") {
            args.insert(args.end(), {"-T", title});
        } else if (emulator == "konsole") {
            args.insert(args.end(), {"-p", "tabtitle=" + title});
        } else {
            args.push_back("--title=" + title);  // gnome-terminal, xfce4-terminal, kitty, alacritty
        }
    }
    std::vector<std::string> run;
    if (emulator == "gnome-terminal") {
        run = {"--"};
    } else if (emulator == "xfce4-terminal") {
        run = {"-x"};
    } else if (emulator == "xterm") {
        // UTF-8 whatever the locale (in the C locale of a minimal system
        // xterm would otherwise show the end report's bytes as Latin-1), and
        // fonts for the CJK characters of the end report.
        run = {"-u8",
               "-xrm",
               "XTerm*locale: false",
               "-fa",
               std::string(kXtermFont),
               "-fd",
               std::string(kXtermWideFont),
               "-fs",
               "11",
               "-e"};
    } else if (emulator != "kitty") {
        run = {"-e"};  // x-terminal-emulator, konsole, alacritty
    }
    args.insert(args.end(), run.begin(), run.end());
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

std::vector<std::string> terminalShellCommand(const std::string& line) {
    // The line and its end report are POSIX sh, whatever the user's shell is
    // (zsh makes `status` read-only, fish is no POSIX shell); the window then
    // stays with the user's own shell.
    std::string interactive = userShell();
    if (!isExecutable(interactive)) interactive = kPosixShell;
    return {kPosixShell, "-c", line + "; exec " + shellJoin({interactive}) + " -i"};
}

EmulatorTerminalLauncher::EmulatorTerminalLauncher(std::chrono::milliseconds earlyExitWindow,
                                                   std::chrono::milliseconds variablesBound)
    : earlyExitWindow_(earlyExitWindow), variablesBound_(variablesBound) {}

Status EmulatorTerminalLauncher::launch(const PreparedCommand& command) {
    auto variables = writeVariablesFile(command);
    if (!variables) return fail(variables.error());
    const std::string line = terminalCommandLine(command, variables->path());
    SpawnOptions options;
    for (const std::string_view name : kTerminalEmulators) {
        if (auto found = lookPath(std::string(name))) {
            std::string_view kind = name;
            options.program = *found;
            if (name == "x-terminal-emulator") {
                if (auto xterm = xtermBehind(*found)) {
                    kind = "xterm";
                    options.program = *xterm;
                }
            }
            options.argv = {std::string(kind)};
            const auto args = emulatorArguments(kind, command.title, terminalShellCommand(line));
            options.argv.insert(options.argv.end(), args.begin(), args.end());
            break;
        }
    }
    if (options.program.empty()) {
        return fail(ErrorKind::NotFound, texts::kNoEmulator);
    }
    // A session of its own: the window must not go when this program's
    // process group is signalled.
    options.newSession = true;
    options.stdoutMode = ChildOutput::Null;
    options.stderrMode = ChildOutput::Null;
    auto child = ChildProcess::spawn(options);
    if (!child) return fail(child.error());

    std::optional<ExitReport> exit;
    Status launched = ok();
    if (variables->path().empty()) {
        PumpLimits limits;
        limits.deadline = std::chrono::steady_clock::now() + earlyExitWindow_;
        exit = pumpChildOutput(*child, {}, {}, limits).exit;
        if (exit && !exit->success()) launched = fail(ErrorKind::System, exit->text());
    } else {
        // An emulator that exited with 0 may have handed the line to a
        // server of its own: its window's shell reads the file later.
        const bool consumed =
            variables->awaitConsumed(std::chrono::steady_clock::now() + variablesBound_, [&] {
                if (!exit) exit = child->pollExit();
                return exit && !exit->success();
            });
        if (consumed) {
            variables->release();
        } else if (exit && !exit->success()) {
            launched = fail(ErrorKind::System, exit->text());
        } else {
            launched = fail(ErrorKind::System,
                            fmt::format(texts::kTerminalDidNotStart,
                                        std::chrono::duration<double>(variablesBound_).count()));
        }
        // A file not consumed goes with `variables`, before the answer.
    }
    if (exit) {
        child->wait();
        return launched;
    }
    // Still running (it lives as long as its window): reap it when it ends.
    try {
        std::thread([running = std::move(*child)]() mutable { running.wait(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the emulator was killed and reaped with its
        // handle; report the launch as failed.
        return fail(ErrorKind::System, texts::kNoReaperThread);
    }
    return launched;
}

}  // namespace talvane
