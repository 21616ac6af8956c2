/*
 * Prepares what a terminal window needs to run a command and cleans up after it. Added variables
 * go into a private file, whose path is built into the shell line that reads and deletes it, while
 * the VariablesFile object lets a launcher wait for that to happen. A process-wide list, shared by
 * all such objects, covers files still present at exit, and a sweep made when the launcher is
 * created covers those of processes that ended without cleaning up.
 */
#include "execution/terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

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
                // Nothing can be escaped inside single quotes, so this closes the quote, adds a
                // double-quoted single quote and opens a new one: it's becomes 'it'"'"'s'. All
                // other bytes, such as $ or a line feed, are literal as they stand.
                out += "'\"'\"'";
            } else {
                out += c;
            }
        }
        out += '\'';
    }
    return out;
}

namespace {

constexpr std::string_view kVariablesFilePrefix = "talvane-variables-";
// The part mkstemp fills in.
constexpr std::size_t kUniqueLength = 6;
// How often a launch looks whether its file was read.
constexpr std::chrono::milliseconds kConsumedPoll{20};

// The variables files this program wrote that are not gone yet; those still
// there when the program exits are removed then.
class WrittenFiles {
public:
    WrittenFiles() = default;
    ~WrittenFiles() {
        const std::lock_guard lock(mutex_);
        for (const std::string& path : paths_) ::unlink(path.c_str());
    }
    WrittenFiles(const WrittenFiles&) = delete;
    WrittenFiles& operator=(const WrittenFiles&) = delete;

    void add(const std::string& path) {
        const std::lock_guard lock(mutex_);
        paths_.insert(path);
    }
    void forget(const std::string& path) {
        const std::lock_guard lock(mutex_);
        paths_.erase(path);
    }

private:
    std::mutex mutex_;  // guards paths_
    std::set<std::string> paths_;
};

// Created at first use and destroyed at normal exit, which is when the remaining files are
// unlinked. A process killed by a signal never gets there; its files wait for
// removeAbandonedVariablesFiles.
WrittenFiles& writtenFiles() {
    static WrittenFiles files;
    return files;
}

// $XDG_RUNTIME_DIR when it is an absolute path to a folder, else the
// temporary folder.
std::string variablesFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        // The overload with an error code answers false for a missing or unreadable path instead
        // of throwing, so the temporary folder is used then.
        std::error_code error;
        if (std::filesystem::is_directory(runtime, error)) return runtime;
    }
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    return error ? "/tmp" : folder;
}

// The writer's process id in a variables file's name; 0 for a name without
// one (written by an earlier version), nothing for any other name.
std::optional<pid_t> writerOf(std::string_view name) {
    if (!name.starts_with(kVariablesFilePrefix)) return std::nullopt;
    name.remove_prefix(kVariablesFilePrefix.size());
    if (name.size() == kUniqueLength) return 0;
    // At least one digit, a dash and the six unique characters must follow the prefix. For
    // "4711-aB3xYz" (11 characters) the dash is looked for at index 4, which leaves "4711" as the
    // digits.
    if (name.size() < kUniqueLength + 2 || name[name.size() - kUniqueLength - 1] != '-') {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(0, name.size() - kUniqueLength - 1);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // The whole part must be a number, so "47x1" is refused. Zero and negative ids are refused
    // too: 0 already means "no id", and kill gives both a meaning other than a single process.
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// Signal 0 delivers nothing and only checks that the process exists. An id reused by a newer
// process counts as alive, so the file is then kept.
bool processEnded(pid_t pid) {
    // EPERM: a process of another user has the id now; it counts as alive.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

VariablesFile::VariablesFile(std::string path) : path_(std::move(path)) {
    if (!path_.empty()) writtenFiles().add(path_);
}

VariablesFile::~VariablesFile() {
    remove();
}

VariablesFile& VariablesFile::operator=(VariablesFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is deleted before the other's path is taken over. The exchange
        // leaves the other object empty, so only one object ever deletes a given file, and the
        // path stays on the exit list throughout.
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void VariablesFile::remove() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    release();
}

// Deletes nothing: it takes the path off the exit list and empties this object, so the destructor
// has nothing left to do. Calling it again is harmless.
void VariablesFile::release() {
    if (path_.empty()) return;
    writtenFiles().forget(path_);
    path_.clear();
}

bool VariablesFile::consumed() const {
    if (path_.empty()) return true;
    struct stat info {};
    // Only ENOENT counts as gone; after any other error the file is taken to be still there.
    return ::lstat(path_.c_str(), &info) != 0 && errno == ENOENT;
}

bool VariablesFile::awaitConsumed(std::chrono::steady_clock::time_point until,
                                  const std::function<bool()>& giveUp) const {
    for (;;) {
        // Checked before the deadline, so a file that vanished during the last sleep still counts,
        // and an object without a file answers true at once.
        if (consumed()) return true;
        if (giveUp && giveUp()) return consumed();
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(kConsumedPoll);
    }
}

Result<VariablesFile> writeVariablesFile(const PreparedCommand& command) {
    // No file is created here; the empty object has an empty path and counts as consumed.
    if (command.addedEnvironment.empty()) return VariablesFile{};
    std::string text;
    for (const auto& [name, value] : command.addedEnvironment) {
        // The value is quoted as one word, so spaces, quotes and line feeds in it reach the
        // variable unchanged.
        text += "export " + name + "=" + shellJoin({value}) + "\n";
    }
    // mkstemp overwrites the trailing X characters in place, so afterwards path holds the real
    // name.
    std::string path = variablesFolder() + "/" + std::string(kVariablesFilePrefix) +
                       std::to_string(::getpid()) + "-" + std::string(kUniqueLength, 'X');
    // mkstemp makes the file readable and writable by its owner only.
    UniqueFd fd(::mkstemp(path.data()));
    if (!fd) return fail(ErrorKind::System, systemErrorText("mkstemp", path, errno));
    // Takes ownership before the first byte is written, so a failed write below also deletes the
    // partial file.
    VariablesFile file(path);
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
        // Interrupted before anything was written: try again. A short write is no error either;
        // the loop goes on from the bytes already written.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ErrorKind::System, systemErrorText("write", path, errno));
        written += static_cast<std::size_t>(n);
    }
    return file;
}

void removeAbandonedVariablesFiles() {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(variablesFolder().c_str()),
                                                     &::closedir);
    if (!folder) return;
    const int fd = ::dirfd(folder.get());
    const uid_t user = ::geteuid();
    const auto now = std::chrono::system_clock::now();
    while (const dirent* item = ::readdir(folder.get())) {
        const std::optional<pid_t> writer = writerOf(item->d_name);
        if (!writer) continue;
        struct stat info {};
        // Looked up relative to the open folder and without following a link, so the checks below
        // see the entry itself.
        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != user || (info.st_mode & 07777) != 0600) {
            continue;
        }
        bool abandoned = false;
        if (*writer > 0) {
            abandoned = processEnded(*writer);
        } else {
            // Without a process id only the age can decide: with the bound of 60 seconds, a file
            // last modified 61 seconds ago goes and one of 30 seconds stays.
            const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
            abandoned = now - modified > kVariablesFileBound;
        }
        if (abandoned) ::unlinkat(fd, item->d_name, 0);
    }
}

std::string terminalCommandLine(const PreparedCommand& command, std::string_view variablesFile) {
    std::string line;
    if (!command.workingDirectory.empty()) {
        // With && the command is not run when the folder cannot be entered.
        line = "cd " + shellJoin({command.workingDirectory}) + " && ";
    }
    if (command.addedEnvironment.empty() || variablesFile.empty()) {
        line += shellJoin(command.args);
    } else {
        // The variables are read in a subshell, so the shell the window keeps
        // afterwards does not get them; the file is gone before the command
        // starts.
        const std::string file = shellJoin({std::string(variablesFile)});
        // For the arguments ls and -l this gives (. 'FILE'; rm -f 'FILE'; exec 'ls' '-l'), with
        // FILE standing for the path. exec replaces the subshell, so the status of the parentheses
        // is the command's own.
        line += "(. " + file + "; rm -f " + file + "; exec " + shellJoin(command.args) + ")";
    }
    line += kTerminalEndReport;
    return line;
}

Status runToCompletion(const std::string& name, const std::vector<std::string>& args) {
    SpawnOptions options;
    options.program = name;
    // A name with a slash is taken as a path and used unchanged; only a bare name is searched for
    // on PATH.
    if (name.find('/') == std::string::npos) {
        auto found = lookPath(name);
        if (!found) return fail(ErrorKind::NotFound, notFoundInPathText(name));
        options.program = *found;
    }
    // argv[0] stays the name as the caller gave it, even when the program was resolved to a full
    // path.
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
    // Files this process wrote itself survive the sweep, since their names carry the id of a
    // living process.
    removeAbandonedVariablesFiles();
#ifdef __APPLE__
    return std::make_unique<OsascriptTerminalLauncher>();
#else
    return std::make_unique<EmulatorTerminalLauncher>();
#endif
}

}  // namespace talvane
