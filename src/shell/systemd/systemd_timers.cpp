#include "shell/systemd/systemd_timers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/app_id.h"
#include "core/directories.h"
#include "core/file_text.h"
#include "core/log.h"
#include "core/system_error.h"
#include "core/text.h"
#include "core/texts.h"
#include "core/unique_fd.h"
#include "execution/file_paths.h"
#include "execution/process.h"

namespace talvane {

namespace {

struct ProgramOutput {
    ExitReport exit;
    std::string out;
    std::string err;
};

// Appends until end of file. A read broken off by a signal (EINTR) matches none of the branches
// and is simply tried again; on another error, what arrived before stays in the string.
Status readAll(UniqueFd& fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return ok();
        } else if (errno != EINTR) {
            return fail(ErrorKind::System, systemErrorText("read", errno));
        }
    }
}

// Runs a program found in PATH with the arguments and collects its output
// (the programs run here write a few lines at most).
Result<ProgramOutput> runProgram(const std::string& name, const std::vector<std::string>& args) {
    const std::optional<std::string> path = lookPath(name);
    if (!path) return fail(ErrorKind::System, notFoundInPathText(name));
    SpawnOptions spawn;
    spawn.program = *path;
    // By convention argv[0] is the program's name; the arguments follow from argv[1].
    spawn.argv.push_back(name);
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    auto child = ChildProcess::spawn(spawn);
    if (!child) return fail(child.error());
    ProgramOutput output;
    const Status out = readAll(child->stdoutPipe(), output.out);
    const Status err = readAll(child->stderrPipe(), output.err);
    // The child is waited for before the read results are looked at, so that it is collected on
    // the failing paths too.
    output.exit = child->wait();
    if (!out) return fail(out.error());
    if (!err) return fail(err.error());
    return output;
}

// "<program> <args>: <its first error line or exit report>".
Error programFailure(const std::string& name, const std::vector<std::string>& args,
                     const ProgramOutput& output) {
    std::string text = name;
    for (const std::string& a : args) text += " " + a;
    // The cause is a view into output.err. Trimming first makes a leading blank line not count as
    // the first line; when nothing is left, the exit report stands in, so the text after the colon
    // tells something even for a silent program.
    std::string_view cause = trimSpace(output.err);
    if (const auto newline = cause.find('\n'); newline != std::string_view::npos) {
        cause = cause.substr(0, newline);
    }
    text += ": ";
    text += cause.empty() ? output.exit.text() : std::string(cause);
    return Error(ErrorKind::System, text);
}

// XDG_CONFIG_HOME counts only as an absolute path; a relative or empty one is passed over and HOME
// is used instead.
Result<std::string> defaultUnitDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/systemd/user";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return fail(ErrorKind::System, "neither $XDG_CONFIG_HOME nor $HOME are defined");
    }
    return std::string(home) + "/.config/systemd/user";
}

// A missing file and an unreadable one give the same answer, nothing. reconcile relies on this:
// nothing differs from every wanted text, so the unit is written anew.
std::optional<std::string> readFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    if (!readAll(fd, text)) return std::nullopt;
    return text;
}

// Writes a temporary file beside path, then renames it over path: a reader
// (the user manager) sees the old text or the new one, never a part. Unit
// files are 0644 whatever the umask.
Status writeFileAtomically(const std::string& path, const std::string& text) {
    auto temp = TempFile::createBeside(path);
    if (!temp) return fail(temp.error());
    if (auto written = temp->write(text); !written) return written;
    if (::fchmod(temp->fd(), 0644) != 0) return fail(pathError("chmod", temp->path(), errno));
    if (auto synced = temp->syncAndClose(); !synced) return synced;
    return temp->replace(path);
}

// A file that is already gone counts as removed, so a removal that stopped halfway can be
// repeated.
Status removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return fail(pathError("unlink", path, errno));
    }
    return ok();
}

bool hasControlCharacter(std::string_view text) {
    return std::ranges::any_of(
        text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool executableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// "2026-12-16 10:00:00" out of "Wed 2026-12-16 10:00:00 UTC".
std::string isoFromElapse(std::string_view elapse) {
    // Slides a window of 19 characters, the length of the date and time, over the text. In the
    // sample above it matches at i = 4, after "Wed ". The condition i + 19 <= size keeps every
    // index inside the text, and a text shorter than 19 gives an empty result.
    for (std::size_t i = 0; i + 19 <= elapse.size(); ++i) {
        const std::string_view s = elapse.substr(i, 19);
        const auto digit = [&](std::size_t k) { return s[k] >= '0' && s[k] <= '9'; };
        if (digit(0) && digit(1) && digit(2) && digit(3) && s[4] == '-' && digit(5) && digit(6) &&
            s[7] == '-' && digit(8) && digit(9) && s[10] == ' ' && digit(11) && digit(12) &&
            s[13] == ':' && digit(14) && digit(15) && s[16] == ':' && digit(17) && digit(18)) {
            std::string iso(s);
            // Index 10 is the space between date and time; the sample ends up as
            // "2026-12-16T10:00:00", with the zone left out.
            iso[10] = 'T';
            return iso;
        }
    }
    return {};
}

}  // namespace

// Reads the output line by line. Without a "Normalized form:" line the result is nothing; an
// elapse without a date and time, such as "never", leaves nextRun empty.
std::optional<CalendarCheck> parseCalendarOutput(std::string_view output) {
    std::optional<CalendarCheck> found;
    std::string nextRun;
    while (!output.empty()) {
        const auto newline = output.find('\n');
        const std::string_view line = trimSpace(output.substr(0, newline));
        output =
            newline == std::string_view::npos ? std::string_view() : output.substr(newline + 1);
        const auto value = [&](std::string_view label) -> std::optional<std::string_view> {
            if (!line.starts_with(label)) return std::nullopt;
            return trimSpace(line.substr(label.size()));
        };
        if (auto normalized = value("Normalized form:")) {
            if (found) break;  // a second expression's block
            found = CalendarCheck{std::string(*normalized), {}};
        } else if (auto elapse = value("Next elapse:"); elapse && found) {
            found->nextRun = isoFromElapse(*elapse);
        }
    }
    return found;
}

SystemdTimersOptions timersForDataFolder(const std::string& dataDir, const std::string& program) {
    const char* chosen = std::getenv("TALVANE_DATA_DIR");
    // The services run in the user's home: a relative folder is made
    // absolute here, where it was given.
    const Result<std::string> absolute = absolutePath(dataDir);
    const std::string folder = absolute ? *absolute : dataDir;
    SystemdTimersOptions options;
    // The user's own folder is the default application however it was named:
    // through TALVANE_DATA_DIR too it is one window and one set of units.
    const bool defaultFolder = chosen == nullptr || *chosen == '\0' || isUserDataFolder(folder);
    options.target.instanceId = instanceId(folder, defaultFolder);
    options.target.program = program;
    options.target.dataDir = folder;
    return options;
}

Result<std::string> runningProgramPath() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return fail(pathError("readlink", "/proc/self/exe", errno));
    // readlink cuts a long target without an error and adds no NUL. A result that fills all 4096
    // bytes may therefore be cut and is refused; the longest path accepted has 4095 bytes.
    if (static_cast<std::size_t>(n) >= path.size()) {
        return fail(pathError("readlink", "/proc/self/exe", ENAMETOOLONG));
    }
    path.resize(static_cast<std::size_t>(n));
    return path;
}

std::optional<std::string> programForSchedules(const std::string& runningProgram) {
    const std::filesystem::path self(runningProgram);
    const std::filesystem::path folder = self.parent_path();
    std::vector<std::filesystem::path> candidates;
    if (self.filename() == "talvane") candidates.push_back(self);
    candidates.push_back(folder / "talvane");
    if (folder.filename() == "tools") {
        candidates.push_back(folder.parent_path() / "app" / "talvane");
    }
    for (const std::filesystem::path& candidate : candidates) {
        const std::string path = candidate.lexically_normal().string();
        if (usableAsUnitProgram(path) && executableFile(path)) return path;
    }
    return std::nullopt;
}

SystemdTimers::SystemdTimers(SystemdTimersOptions options) : options_(std::move(options)) {
    unitDir_ = options_.unitDir;
    if (unitDir_.empty()) {
        if (auto dir = defaultUnitDir()) {
            unitDir_ = *dir;
        } else {
            // The constructor only logs the failure. unitDir_ stays empty, and the methods that
            // need the folder test for that; check works without it.
            logError(std::string("systemd user units: ") + dir.error().message);
        }
    }
}

Result<CalendarCheck> SystemdTimers::check(const std::string& expression) {
    // A control character cannot be part of an expression, nor of a line of
    // a unit file: systemd ends a line at "\n", "\r" and NUL alike.
    if (expression.empty() || hasControlCharacter(expression)) {
        return fail(ErrorKind::Invalid, expression);
    }
    // "--": an expression that starts with "-" is not an option.
    const std::vector<std::string> args{"calendar", "--", expression};
    auto output = runProgram(options_.systemdAnalyze, args);
    if (!output) return fail(output.error());
    if (!output->exit.success()) {
        const bool refused = output->exit.kind == ExitReport::Kind::Exited &&
                             output->err.find("Failed to parse") != std::string::npos;
        if (refused) return fail(ErrorKind::Invalid, expression);
        return fail(programFailure(options_.systemdAnalyze, args, *output));
    }
    auto parsed = parseCalendarOutput(output->out);
    if (!parsed || parsed->normalized.empty() || hasControlCharacter(parsed->normalized)) {
        return fail(ErrorKind::System,
                    options_.systemdAnalyze + ": no normalised form in its output");
    }
    return *parsed;
}

Status SystemdTimers::systemctl(std::vector<std::string> arguments) {
    // "--user" goes in front of the verb and addresses the user's own manager. As part of the
    // arguments, it also shows in the failure text.
    arguments.insert(arguments.begin(), "--user");
    auto output = runProgram(options_.systemctl, arguments);
    if (!output) return fail(output.error());
    if (!output->exit.success()) {
        return fail(programFailure(options_.systemctl, arguments, *output));
    }
    return ok();
}

Status SystemdTimers::available() {
    if (!lookPath(options_.systemdAnalyze)) {
        return fail(ErrorKind::System, notFoundInPathText(options_.systemdAnalyze));
    }
    if (unitDir_.empty()) return fail(ErrorKind::System, "no folder for systemd user units");
    const std::string& program = options_.target.program;
    if (!usableAsUnitProgram(program) || !executableFile(program)) {
        return fail(ErrorKind::NotFound,
                    program.empty() ? std::string("no talvane program for the timers to run")
                                    : "not an executable program systemd can run: " + program);
    }
    return systemctl({"show-environment"});
}

Status SystemdTimers::writeUnits(const EntryTimer& timer) {
    const std::int64_t entryId = timer.entryId;
    const std::string& calendar = timer.calendar;
    // Whatever path the value came by, it is checked here, where units are
    // written, and its normalised form is what the timer gets.
    auto checked = check(calendar);
    if (!checked) {
        if (checked.error().kind != ErrorKind::Invalid) return fail(checked.error());
        return fail(ErrorKind::Invalid,
                    fmt::format(texts::kScheduleNotWritten, entryId, quoteUnitWord(calendar)));
    }
    if (auto made = makeDirectories(unitDir_, 0755); !made) return made;
    const std::string& id = options_.target.instanceId;
    // The service first: the timer names it.
    if (auto s = writeFileAtomically(unitDir_ + "/" + serviceUnitName(id, entryId),
                                     serviceUnitText(options_.target, entryId, timer.name));
        !s) {
        return s;
    }
    return writeFileAtomically(unitDir_ + "/" + timerUnitName(id, entryId),
                               timerUnitText(entryId, timer.name, checked->normalized));
}

// The reverse of writeUnits: the timer goes first, so a failure in between leaves no timer without
// its service.
Status SystemdTimers::removeFiles(std::int64_t entryId) {
    const std::string& id = options_.target.instanceId;
    if (auto s = removeFile(unitDir_ + "/" + timerUnitName(id, entryId)); !s) return s;
    return removeFile(unitDir_ + "/" + serviceUnitName(id, entryId));
}

Status SystemdTimers::install(const EntryTimer& timer) {
    if (unitDir_.empty()) return fail(ErrorKind::System, "no folder for systemd user units");
    if (auto written = writeUnits(timer); !written) {
        // Refused: what the entry had goes too, it may hold the same value.
        if (written.error().kind == ErrorKind::Invalid) (void)remove(timer.entryId);
        return written;
    }
    if (auto s = systemctl({"daemon-reload"}); !s) return s;
    return systemctl({"enable", "--now", timerUnitName(options_.target.instanceId, timer.entryId)});
}

Status SystemdTimers::remove(std::int64_t entryId) {
    if (unitDir_.empty()) return ok();
    const std::string timer = timerUnitName(options_.target.instanceId, entryId);
    const std::string service = serviceUnitName(options_.target.instanceId, entryId);
    struct stat st {};
    // One remaining file of the two is enough to go on, which finishes an earlier partial removal.
    // With neither there, systemctl is not run at all.
    if (::stat((unitDir_ + "/" + timer).c_str(), &st) != 0 &&
        ::stat((unitDir_ + "/" + service).c_str(), &st) != 0) {
        return ok();
    }
    // The files go whatever the manager answers: a timer whose file is gone
    // stops for good at its next reload.
    const Status disabled = systemctl({"disable", "--now", timer});
    if (auto removed = removeFiles(entryId); !removed) return removed;
    const Status reloaded = systemctl({"daemon-reload"});
    // The error of disable goes ahead of the reload's, but both are reported only after the files
    // are gone.
    if (!disabled) return disabled;
    return reloaded;
}

Status SystemdTimers::reconcile(const std::vector<EntryTimer>& wanted) {
    if (unitDir_.empty()) return fail(ErrorKind::System, "no folder for systemd user units");
    const std::string& id = options_.target.instanceId;
    const std::string prefix = unitNamePrefix(id);

    // The ids of this instance's unit files in the folder.
    std::set<std::int64_t> present;
    if (DIR* dir = ::opendir(unitDir_.c_str())) {
        while (const dirent* item = ::readdir(dir)) {
            const std::string_view name = item->d_name;
            if (!name.starts_with(prefix)) continue;
            std::string_view rest = name.substr(prefix.size());
            std::string_view suffix;
            for (const std::string_view s :
                 {std::string_view(".timer"), std::string_view(".service")}) {
                if (rest.ends_with(s)) suffix = s;
            }
            if (suffix.empty()) continue;
            rest.remove_suffix(suffix.size());
            if (rest.empty() || rest.size() > 18 ||
                !std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            present.insert(std::stoll(std::string(rest)));
        }
        ::closedir(dir);
    }

    Status result = ok();
    const auto keep = [&](Status s) {
        if (!s && result) result = std::move(s);
    };
    // Each wanted value is checked as a saved one is (the catalogue may have
    // been restored or synced from elsewhere): one that is refused gets no
    // units, and loses those it has.
    std::set<std::int64_t> kept;
    std::vector<EntryTimer> toWrite;
    for (const EntryTimer& timer : wanted) {
        auto checked = check(timer.calendar);
        if (!checked && checked.error().kind == ErrorKind::Invalid) {
            logError(fmt::format(texts::kScheduleNotWritten, timer.entryId,
                                 quoteUnitWord(timer.calendar)));
            continue;
        }
        kept.insert(timer.entryId);
        if (!checked) {
            // Not known to be wrong: its units stay as they are.
            keep(fail(checked.error()));
            continue;
        }
        const auto timerText = readFile(unitDir_ + "/" + timerUnitName(id, timer.entryId));
        const auto serviceText = readFile(unitDir_ + "/" + serviceUnitName(id, timer.entryId));
        if (timerText != timerUnitText(timer.entryId, timer.name, checked->normalized) ||
            serviceText != serviceUnitText(options_.target, timer.entryId, timer.name)) {
            toWrite.push_back({timer.entryId, checked->normalized, timer.name});
        }
    }
    std::vector<std::int64_t> stale;
    for (const std::int64_t entryId : present) {
        if (!kept.contains(entryId)) stale.push_back(entryId);
    }
    if (stale.empty() && toWrite.empty()) return result;
    if (auto s = available(); !s) return s;

    if (!stale.empty()) {
        std::vector<std::string> disable{"disable", "--now"};
        for (const std::int64_t entryId : stale) disable.push_back(timerUnitName(id, entryId));
        keep(systemctl(disable));
        for (const std::int64_t entryId : stale) keep(removeFiles(entryId));
    }
    std::vector<std::string> enable{"enable", "--now"};
    for (const EntryTimer& timer : toWrite) {
        if (auto written = writeUnits(timer); !written) {
            keep(std::move(written));
            continue;
        }
        enable.push_back(timerUnitName(id, timer.entryId));
    }
    keep(systemctl({"daemon-reload"}));
    if (enable.size() > 2) keep(systemctl(enable));
    return result;
}

}  // namespace talvane
