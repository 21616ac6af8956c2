/*
 * Turns a stored entry into a command that can be spawned, and answers questions about where an
 * entry's path leads. prepareCommand places the arguments, looks the path up and then picks the
 * program in a fixed order: the script's "#!" line, the rule for its extension, the file itself,
 * or a program found under that name. Working directory and environment come last. Nothing is
 * started here: an interpreter that is not found travels on in startFailure, while other failures
 * return at once. The path queries at the end share the same expansion and lookup helpers but
 * build no command.
 */
#include "execution/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/system_error.h"
#include "core/text.h"
#include "core/texts.h"
#include "execution/file_paths.h"
#include "execution/login_path.h"
#include "execution/process.h"
#include "execution/shell_words.h"

namespace talvane {

namespace {

// The size in the type must match the number of rows: a spare slot would hold an empty extension,
// which findExtensionRule would then match for an empty argument. Keys have to be lower case
// because only the searched extension is lowered.
constexpr std::array<ExtensionRule, 11> kExtensionRules = {{
    {".js", "node", true, LaunchStyle::Interpreter},
    {".mjs", "node", true, LaunchStyle::Interpreter},
    {".cjs", "node", true, LaunchStyle::Interpreter},
    {".py", "python3", true, LaunchStyle::Interpreter},
    {".sh", "sh", true, LaunchStyle::Interpreter},
    {".bash", "sh", true, LaunchStyle::Interpreter},
    {".zsh", "zsh", true, LaunchStyle::Interpreter},
    {".ps1", "pwsh", true, LaunchStyle::PowerShell},
    {".app", "open", false, LaunchStyle::AppBundle},
    {".bat", "", false, LaunchStyle::WindowsBatch},
    {".cmd", "", false, LaunchStyle::WindowsBatch},
}};

// A command running `name` with the given arguments. A bare name is searched
// now (findProgram); when it is not found the start will fail.
PreparedCommand commandFor(const std::string& name, std::vector<std::string> args) {
    PreparedCommand command;
    command.program = name;
    // A name with a slash is taken as a path and not checked here, so a missing "/opt/x/python"
    // only shows when it is started.
    if (name.find('/') == std::string::npos) {
        if (auto found = findProgram(name)) {
            command.program = *found;
        } else {
            // The command is still completed and returned, so preparing succeeds;
            // Executor::startExecution reports this error once it holds the run's lock.
            command.startFailure = Error(ErrorKind::NotFound, notFoundInPathText(name));
        }
    }
    // One slot more than the arguments, for the name in front. With "python3" found as
    // /usr/bin/python3, program is the full path and args[0] stays "python3".
    command.args.reserve(args.size() + 1);
    command.args.push_back(name);
    for (std::string& arg : args) command.args.push_back(std::move(arg));
    return command;
}

// Takes head by value so that a caller can move a list in or pass a braced one. tail is only
// copied: prepareCommand needs its arguments again when the script has no "#!" line.
std::vector<std::string> concat(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Reads up to and including the first line feed (or to the end of the file).
// Fails with "EOF" when the file holds no byte at all.
Result<std::string> readFirstLine(int fd, const std::string& path) {
    std::string line;
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal cut the call short before any byte arrived, so repeating it loses nothing.
            if (errno == EINTR) continue;
            // A read error counts only while nothing has been collected; after that the part
            // already read is returned as the line.
            if (line.empty()) return fail(ErrorKind::System, systemErrorText("read", path, errno));
            return line;
        }
        if (n == 0) {
            // This makes an empty script fail instead of falling back to its extension:
            // commandFromShebang wraps the error and prepareCommand returns it.
            if (line.empty()) return fail(ErrorKind::System, "EOF");
            return line;
        }
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        const std::size_t newline = chunk.find('\n');
        if (newline != std::string_view::npos) {
            // For "#!/bin/sh\necho" the line feed is at index 9, so ten characters are kept and
            // the rest of the chunk is dropped.
            line.append(chunk.substr(0, newline + 1));
            return line;
        }
        line.append(chunk);
    }
}

}  // namespace

const ExtensionRule* findExtensionRule(std::string_view extension) {
    const std::string lower = asciiLower(extension);
    for (const ExtensionRule& rule : kExtensionRules) {
        // The pointer leads into the constant table, so it stays valid for the whole program and
        // is not the caller's to free.
        if (rule.extension == lower) return &rule;
    }
    return nullptr;
}

std::string expandHome(std::string_view path) {
    // Another user's home, as in "~name/x", matches none of these forms and comes back unchanged.
    const bool tilde = path == "~" || path.starts_with("~/") || path.starts_with("~\\");
    if (!tilde) return std::string(path);
    const char* homeVar = std::getenv("HOME");
    const std::string home = homeVar ? homeVar : "";
    if (home.empty()) return std::string(path);
    if (path == "~") return home;
    // Two characters are dropped, the tilde and its separator: "~/bin/x" with HOME=/home/u joins
    // "/home/u" and "bin/x".
    return joinPath(home, path.substr(2));
}

Result<ShebangCommand> commandFromShebang(const std::string& scriptPath,
                                          const std::vector<std::string>& arguments) {
    // open takes a C string and would stop at the NUL, reading a different, shorter path than the
    // one given.
    if (scriptPath.find('\0') != std::string::npos) {
        return failWrapped(texts::kShebangReadFailed, pathError("open", scriptPath, EINVAL));
    }
    // Non-blocking, so that a FIFO without a writer cannot hold the run.
    const UniqueFd fd(::open(scriptPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return failWrapped(texts::kShebangReadFailed, pathError("open", scriptPath, errno));
    // Only a regular file has a first line to consult; a device or FIFO
    // could deliver bytes without end (or none): the extension decides.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ShebangCommand{};
    auto line = readFirstLine(fd.get(), scriptPath);
    if (!line) return failWrapped(texts::kShebangReadFailed, line.error());

    // text only views the characters held by line, so line must stay alive and unchanged until the
    // words are split.
    std::string_view text = trimSpace(*line);
    if (!text.starts_with("#!")) return ShebangCommand{};
    text = trimSpace(text.substr(2));
    auto words = splitShellWords(text);
    if (!words) return failWrapped(texts::kShebangMalformed, words.error());
    // Reached for a line with nothing after "#!". The check also protects the begin() + 1 below,
    // which needs at least one word.
    if (words->empty()) return fail(ErrorKind::Invalid, texts::kShebangEmpty);

    // "#!/usr/bin/env python3" in /a/x.py with the argument 5 gives the argument vector
    // /usr/bin/env, python3, /a/x.py, 5.
    std::vector<std::string> rest(words->begin() + 1, words->end());
    rest.push_back(scriptPath);
    ShebangCommand result;
    result.command = commandFor(words->front(), concat(std::move(rest), arguments));
    result.found = true;
    return result;
}

Result<PreparedCommand> prepareCommand(const Entry& entry, const RunInput& input) {
    // Has to see the arguments as the entry stores them: after expandArguments the placeholders
    // have been replaced by values.
    if (auto s = checkSecretPlaceholders(entry.parameters, entry.arguments); !s) {
        return fail(s.error());
    }
    auto arguments = expandArguments(entry.arguments, entry.parameters, input.values);
    if (!arguments) return failWrapped(texts::kArgumentsMalformed, arguments.error());

    std::string path = expandHome(entry.scriptPath);
    const PathLookup lookup = lookUpPath(path);
    const bool exists = lookup.kind == PathLookup::Kind::Exists;
    const std::string extension = asciiLower(fileExtension(path));
    // An .app bundle is a folder on disk and is handed to open as a whole; no other folder can be
    // run.
    if (exists && lookup.isDirectory && extension != ".app") {
        return fail(ErrorKind::Invalid, texts::kPathIsFolder);
    }
    // Failed is not Missing. A missing path goes on, since it may be a bare command name such as
    // "git".
    if (lookup.kind == PathLookup::Kind::Failed)
        return fail(ErrorKind::System, std::string(texts::kScriptUnreadable) + lookup.failure);

    // A relative path that exists was found against the current directory.
    // Without a working directory of its own the child runs in the file's
    // folder, so the path is handed on in absolute form; otherwise the
    // interpreter (or exec) would look for it again inside that folder.
    if (exists && entry.workingDirectory.empty() && !path.starts_with('/')) {
        // With "tools/a.sh" found under /home/u, the child will run in /home/u/tools and would
        // otherwise look for tools/tools/a.sh. If no absolute form can be had, the relative path
        // stays.
        if (auto absolute = absolutePath(path)) path = *absolute;
    }

    const ExtensionRule* rule = findExtensionRule(extension);
    std::optional<PreparedCommand> command;
    if (exists && rule && rule->readsFirstLine) {
        auto shebang = commandFromShebang(path, *arguments);
        // A "#!" line that cannot be read or split ends the preparation; the extension's rule is
        // used only when there is no such line.
        if (!shebang) return fail(shebang.error());
        if (shebang->found) command = std::move(shebang->command);
    }
    if (!command && rule) {
        const std::string program(rule->program);
        switch (rule->style) {
            case LaunchStyle::Interpreter:
                command = commandFor(program, concat({path}, *arguments));
                break;
            case LaunchStyle::PowerShell:
                command = commandFor(program, concat({"-File", path}, *arguments));
                break;
            case LaunchStyle::AppBundle: {
                std::vector<std::string> args = {"-a", path};
                if (!arguments->empty()) {
                    // Tells open that the rest belongs to the application; without it open would
                    // take the words as its own options or files.
                    args.emplace_back("--args");
                    args = concat(std::move(args), *arguments);
                }
                command = commandFor(program, std::move(args));
                break;
            }
            case LaunchStyle::WindowsBatch:
                return fail(ErrorKind::Invalid, texts::kBatchOnWindowsOnly);
        }
    }
    // Left for files whose extension has no rule and for bare command names. Unlike in commandFor,
    // a name that is not found fails right here.
    if (!command) {
        command.emplace();
        if (exists) {
            command->program = path;
        } else {
            auto found = findProgram(path);
            if (!found) {
                return fail(ErrorKind::NotFound,
                            std::string(texts::kNothingFound) + entry.scriptPath);
            }
            command->program = *found;
        }
        command->args = concat({path}, *arguments);
    }

    if (!entry.workingDirectory.empty()) {
        const std::string dir = expandHome(entry.workingDirectory);
        const PathLookup dirLookup = lookUpPath(dir);
        if (dirLookup.kind != PathLookup::Kind::Exists) {
            const ErrorKind kind = dirLookup.kind == PathLookup::Kind::Failed ? ErrorKind::System
                                                                              : ErrorKind::NotFound;
            return fail(kind, std::string(texts::kWorkingDirectoryUnusable) + dirLookup.failure);
        }
        if (!dirLookup.isDirectory)
            return fail(ErrorKind::Invalid, texts::kWorkingDirectoryNotFolder);
        command->workingDirectory = dir;
    } else if (exists && extension != ".app") {
        // Apps and programs found by name do not get here; their workingDirectory stays empty.
        command->workingDirectory = dirName(path);
    }

    // Must come before the variables below, which are laid over whatever environment it leaves in
    // the command.
    applyUserShellEnvironment(*command);
    for (const auto& [name, value] : input.values.items) {
        command->addedEnvironment.emplace_back(parameterVariableName(name), value);
    }
    for (const auto& variable : input.environment) command->addedEnvironment.push_back(variable);
    if (!command->addedEnvironment.empty()) {
        // A set environment replaces the inherited one instead of adding to it, so without one the
        // current environment is the base. Values are applied in list order, the entry's own after
        // the parameters.
        std::vector<std::string> environment =
            command->environment ? std::move(*command->environment) : currentEnvironment();
        for (const auto& [name, value] : command->addedEnvironment) {
            environment = environmentWithValue(environment, name, value);
        }
        command->environment = std::move(environment);
    }
    return std::move(*command);
}

Result<std::string> resolveEntryPath(const Entry& entry) {
    const std::string trimmedPath(trimSpace(entry.scriptPath));
    std::string p = expandHome(trimmedPath);
    if (p.empty()) return fail(ErrorKind::Invalid, texts::kScriptPathEmpty);
    const std::string_view dir = trimSpace(entry.workingDirectory);
    // A relative path is first tried under the entry's working directory: "a.sh" with "/srv/jobs"
    // becomes /srv/jobs/a.sh.
    if (!p.starts_with('/') && !dir.empty()) p = joinPath(expandHome(dir), p);
    if (auto absolute = absolutePath(p)) {
        if (lookUpPath(*absolute).kind == PathLookup::Kind::Exists) return *absolute;
    }
    // Searches for the path as written, because p may by now be joined to a folder and no longer
    // be a bare name.
    if (auto found = findProgram(trimmedPath)) {
        if (auto absolute = absolutePath(*found)) return *absolute;
        return *found;
    }
    return fail(ErrorKind::NotFound, texts::kNotLocalFile);
}

bool commandFound(std::string_view scriptPath, std::string_view workingDirectory) {
    const std::string trimmed(trimSpace(scriptPath));
    // A NUL would cut the path short in the system calls, and the answer would be about another
    // file.
    if (trimmed.empty() || trimmed.find('\0') != std::string::npos) return false;
    const std::string path = expandHome(trimmed);
    // A path that cannot be looked up (a folder without search permission)
    // may well be there: only a missing one counts as not found.
    if (lookUpPath(path).kind != PathLookup::Kind::Missing) return true;
    const std::string dir = expandHome(trimSpace(workingDirectory));
    if (!path.starts_with('/') && !dir.empty() &&
        lookUpPath(joinPath(dir, path)).kind != PathLookup::Kind::Missing) {
        return true;
    }
    return findProgram(trimmed).has_value();
}

std::string dialogFolderFor(std::string_view path) {
    const std::string expanded = expandHome(trimSpace(path));
    if (!expanded.starts_with('/') || expanded.find('\0') != std::string::npos) return "";
    std::string folder = cleanPath(expanded);
    while (true) {
        const PathLookup lookup = lookUpPath(folder);
        // For /home/u/gone/x.sh with no folder "gone", the tries are x.sh, then gone, then
        // /home/u, which is returned. A lookup that fails climbs just like a missing path.
        if (lookup.kind == PathLookup::Kind::Exists && lookup.isDirectory) return folder;
        const std::string parent = dirName(folder);
        // The root is its own parent; without this check the loop would not end there.
        if (parent == folder) return "";
        folder = parent;
    }
}

}  // namespace talvane
