#include "cli/command_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "catalog/database.h"
#include "catalog/database_backup.h"
#include "cli/scheduled_notice.h"
#include "core/directories.h"
#include "core/system_error.h"
#include "core/texts.h"
#include "core/unique_fd.h"
#include "execution/executor.h"
#include "execution/file_paths.h"
#include "execution/run_input.h"
#include "ports/event_sink.h"
#include "service/launcher_service.h"
#include "shell/dbus/secret_store_libsecret.h"
#include "shell/systemd/systemd_timers.h"

namespace talvane {

namespace {

// False when not all of it could be written (a closed pipe, a full disk):
// the rest is dropped.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Text and newline are joined first so that they normally leave in a single write and other output
// does not land between them.
void writeLine(int fd, std::string_view text) {
    std::string line(text);
    line += '\n';
    writeAll(fd, line);
}

// The empty text is refused explicitly, since all_of is true for an empty range.
bool allDigits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A run's output as it comes: the entry's stdout to ours, its stderr and
// the run's own notices to our stderr.
class StreamEventSink : public EventSink {
public:
    void executionLog(const ExecutionEvent& event) override {
        if (event.kind != "output") return;
        writeAll(event.stream == "stdout" ? STDOUT_FILENO : STDERR_FILENO, event.text);
    }
    void openLog(std::int64_t) override {}
};

// The terminal's settings while a secret is typed, put back on every way
// out (also by the signal thread, before it ends the process).
struct EchoState {
    // True only while `settings` holds values still to be put back. It is set after `settings` is
    // filled, so a thread that sees true reads complete settings.
    std::atomic<bool> saved = false;
    termios settings{};
};
EchoState echoState;

// The exchange lets just one caller restore, even when the prompt and the signal thread arrive
// together; without a prompt in progress it does nothing.
void restoreEcho() {
    if (echoState.saved.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &echoState.settings);
}

// One line typed on the terminal without echo; nothing at its end. Echo is
// off before the prompt shows, so that nothing typed after it is echoed.
std::optional<std::string> askSecret(const Parameter& parameter) {
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) == 0) {
        echoState.settings = settings;
        echoState.saved = true;
        termios quiet = settings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    writeAll(STDERR_FILENO, fmt::format(texts::kSecretPrompt, parameter.label, parameter.name));
    std::string line;
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = line.empty();
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    restoreEcho();
    if (ended) return std::nullopt;
    return line;
}

// The first --param value that names a secret parameter: refused, since the
// command line of a process can be read by every user of the machine.
std::optional<std::string> secretOnCommandLine(const Entry& entry, const ParameterValues& given) {
    for (const Parameter& parameter : entry.parameters) {
        if (parameter.kind == "secret" && given.find(parameter.name) != nullptr) {
            return fmt::format(texts::kSecretOnCommandLine, parameter.name,
                               parameterVariableName(parameter.name));
        }
    }
    return std::nullopt;
}

// The --param values, with each secret parameter not given taken from
// TALVANE_PARAM_<NAME> or asked on the terminal.
ParameterValues valuesFor(const Entry& entry, ParameterValues given) {
    // The order of precedence is --param, then the environment, then the prompt. A variable that
    // is set but empty counts as given. With neither a variable nor a terminal the parameter stays
    // absent, and judging that is left to the execution.
    for (const Parameter& parameter : entry.parameters) {
        if (parameter.kind != "secret" || given.find(parameter.name) != nullptr) continue;
        const std::string variable = parameterVariableName(parameter.name);
        if (const char* value = std::getenv(variable.c_str()); value != nullptr) {
            given.items.emplace_back(parameter.name, value);
        } else if (::isatty(STDIN_FILENO) == 1) {
            if (auto typed = askSecret(parameter)) given.items.emplace_back(parameter.name, *typed);
        }
    }
    return given;
}

// The exit status of a run's result.
int exitStatusOf(const ExecutionResult& result) {
    switch (result.status) {
        case RunStatus::Success:
            return 0;
        case RunStatus::Stopped:
            return exit_status::kStopped;
        case RunStatus::Skipped:
            return exit_status::kAlreadyRunning;
        case RunStatus::Running:
        case RunStatus::Failed:
            break;
    }
    // A failure that carries this text gets the same status as a skipped run, so callers see one
    // status for both.
    if (result.error == texts::kAlreadyRunning) return exit_status::kAlreadyRunning;
    if (result.exitCode > 0) return result.exitCode;
    // The shell's convention: a run ended by SIGKILL (9) gives 137.
    if (result.signal > 0) return 128 + result.signal;
    // It never came to an exit of its own.
    return exit_status::kCannotStart;
}

// The write end of the pipe the signal handler writes each signal to.
std::atomic<int> signalPipeWrite = -1;

// Restricted to what is allowed in a signal handler: one write, with errno put back so that the
// interrupted code does not see it change. The real work happens on the waiter's thread.
void onSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    (void)!::write(signalPipeWrite.load(), &byte, 1);
    errno = saved;
}

// Takes SIGINT, SIGTERM and SIGHUP and handles them on a thread of its own
// (handlers, not a blocked mask: libraries may have started threads before
// main). Before the run starts a signal ends the process at once (nothing
// was recorded yet); once it starts, it stops the run's whole process
// group, and the command ends as stopped.
class SignalWaiter {
public:
    SignalWaiter() {
        // Non-blocking at both ends: the handler can't hang on a full pipe, and the loop's
        // draining read returns once the pipe is empty.
        if (auto pipe = openPipe(O_CLOEXEC | O_NONBLOCK)) pipe_ = std::move(*pipe);
        // Must come before the handlers are installed, as they find the pipe only through this
        // global.
        signalPipeWrite = pipe_.write.get();
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
        // A reader that went away must not end the run's starter.
        ::signal(SIGPIPE, SIG_IGN);
        // Started last, when the pipe and the flags that the loop reads are ready.
        thread_ = std::thread([this] { loop(); });
    }
    ~SignalWaiter() {
        // The loop looks at the flag after each poll, so the join normally waits about 100 ms at
        // most.
        done_ = true;
        thread_.join();
    }
    SignalWaiter(const SignalWaiter&) = delete;
    SignalWaiter& operator=(const SignalWaiter&) = delete;

    // From now on a signal stops the entry's run instead of ending the process.
    void runStarting(Executor& executor, std::int64_t id) {
        executor_ = &executor;
        id_ = id;
        // Set last: once the loop sees it, the executor and the id are already in place, so the
        // executor pointer is not null when a stop is tried.
        starting_ = true;
    }
    bool interrupted() const { return interrupted_; }

private:
    void loop() {
        bool stopped = false;
        while (!done_) {
            pollfd ready{pipe_.read.get(), POLLIN, 0};
            // The timeout serves two ends: noticing that the waiter is being destroyed, and trying
            // a stop again that did not succeed.
            if (::poll(&ready, 1, 100) > 0) {
                char byte = 0;
                // Empties the pipe, so several signals in quick succession count as one. Their
                // numbers are not looked at.
                while (::read(pipe_.read.get(), &byte, 1) > 0) {
                }
                if (!starting_) {
                    // _Exit runs no destructors or exit handlers, so echo has to be restored here
                    // by hand.
                    restoreEcho();
                    std::_Exit(exit_status::kStopped);
                }
                // Stays set for good; runEntry reads it to report the command as stopped whatever
                // the result says.
                interrupted_ = true;
            }
            // Retried until the run is in the table (it may be starting).
            if (interrupted_ && !stopped) stopped = executor_.load()->stopOwn(id_).has_value();
        }
    }

    PipeFds pipe_;
    std::atomic<bool> done_ = false;
    std::atomic<bool> starting_ = false;
    std::atomic<bool> interrupted_ = false;
    std::atomic<Executor*> executor_ = nullptr;
    std::atomic<std::int64_t> id_ = 0;
    std::thread thread_;
};

int failWith(std::string_view text, int status) {
    writeLine(STDERR_FILENO, text);
    return status;
}

// An empty problem prints the usage text alone.
int usage(std::string_view problem) {
    if (!problem.empty()) writeLine(STDERR_FILENO, problem);
    writeAll(STDERR_FILENO, texts::kCommandUsage);
    return exit_status::kUsage;
}

Result<std::unique_ptr<LauncherService>> openService() {
    return LauncherService::create();
}

int runEntry(const RunRequestLine& request) {
    SignalWaiter signals;
    Result<std::string> database = defaultDatabasePath();
    if (!database) return failWith(database.error().message, exit_status::kCannotStart);
    auto service = LauncherService::createAt(*database);
    if (!service) return failWith(service.error().message, exit_status::kCannotStart);
    StreamEventSink events;
    // Secret values are kept for this catalogue only.
    const std::string dataDir = dirName(*database);
    SecretStoreLibsecret secrets({dataDir, isUserDataFolder(dataDir)});
    ShellHandle shell;
    shell.events = &events;
    shell.secrets = &secrets;
    (*service)->attachShell(shell);

    auto state = (*service)->catalog().getState();
    if (!state) return failWith(state.error().message, exit_status::kCannotStart);
    auto entry = findEntry(*state, request.entry);
    if (!entry) return failWith(entry.error().message, exit_status::kNotFound);

    if (auto refused = secretOnCommandLine(*entry, request.values)) {
        return failWith(*refused, exit_status::kInvalidParameters);
    }
    const ParameterValues values = valuesFor(*entry, request.values);
    signals.runStarting((*service)->executor(), entry->id);
    auto result = (*service)->executeEntryFrom(
        request.scheduled ? RunOrigin::Schedule : RunOrigin::Command, entry->id, values);
    int status = 0;
    if (!result) {
        status = result.error().kind == ErrorKind::Invalid ? exit_status::kInvalidParameters
                                                           : exit_status::kCannotStart;
        writeLine(STDERR_FILENO, result.error().message);
    } else {
        status = signals.interrupted() ? exit_status::kStopped : exitStatusOf(*result);
        if (status == exit_status::kAlreadyRunning) {
            writeLine(STDERR_FILENO, texts::kAlreadyRunning);
        } else if (status == exit_status::kCannotStart && !result->error.empty()) {
            writeLine(STDERR_FILENO, fmt::format("{}: {}", result->message, result->error));
        }
    }
    // The run's history record is written before the process ends.
    (void)(*service)->close();
    if (request.scheduled && result && result->status == RunStatus::Failed) {
        noticeFailedScheduledRun(dataDir, *entry, *result,
                                 [&signals] { return signals.interrupted(); });
    }
    return status;
}

int listEntries(const std::vector<std::string>& args) {
    bool json = false;
    for (const std::string& arg : args) {
        // Arguments are checked before the service is opened, so a mistyped option costs nothing.
        if (arg != "--json") return usage(fmt::format(texts::kUnknownCommand, arg));
        json = true;
    }
    auto service = openService();
    if (!service) return failWith(service.error().message, 1);
    auto state = (*service)->catalog().getState();
    if (!state) return failWith(state.error().message, 1);
    writeAll(STDOUT_FILENO, json ? listJson(*state) : listText(*state));
    (void)(*service)->close();
    return 0;
}

// A file argument: the one positional argument (after "--", any text).
Result<std::string> oneFile(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    bool options = true;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            return fail(ErrorKind::Invalid, fmt::format(texts::kUnknownCommand, arg));
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) return fail(ErrorKind::Invalid, texts::kOneFileExpected);
    return files.front();
}

int exportCatalogue(const std::vector<std::string>& args) {
    std::optional<std::string> file;
    if (!args.empty()) {
        auto named = oneFile(args);
        if (!named) return usage(named.error().message);
        file = std::move(*named);
    }
    auto service = openService();
    if (!service) return failWith(service.error().message, exit_status::kFailed);
    int status = 0;
    if (file) {
        if (auto written = (*service)->exportCatalogueTo(*file); !written) {
            status = failWith(written.error().message, written.error().kind == ErrorKind::Storage
                                                           ? exit_status::kFailed
                                                           : exit_status::kCannotCreate);
        }
    } else if (auto document = (*service)->exportCatalogue(); !document) {
        status = failWith(document.error().message, exit_status::kFailed);
    } else if (!writeAll(STDOUT_FILENO, *document)) {
        status = failWith(
            std::string(texts::kCatalogueWriteFailed) + systemErrorText("write", "stdout", errno),
            exit_status::kCannotCreate);
    }
    (void)(*service)->close();
    return status;
}

int importCatalogue(const std::vector<std::string>& args) {
    auto file = oneFile(args);
    if (!file) return usage(file.error().message);
    Result<std::string> database = defaultDatabasePath();
    if (!database) return failWith(database.error().message, exit_status::kFailed);
    auto service = LauncherService::createAt(*database);
    if (!service) return failWith(service.error().message, exit_status::kFailed);
    // Schedules as the window saves them: systemd user timers that run this
    // program on this data folder.
    Result<std::string> self = runningProgramPath();
    const std::optional<std::string> program =
        self ? programForSchedules(*self) : std::optional<std::string>();
    SystemdTimers timers(timersForDataFolder(dirName(*database), program.value_or("")));
    ShellHandle shell;
    shell.timers = &timers;
    (*service)->attachShell(shell);
    auto report = (*service)->importCatalogueFrom(*file);
    int status = 0;
    if (!report) {
        // Invalid: the document (or an entry in it) refused; Storage: the
        // catalogue; else the file could not be read.
        const ErrorKind kind = report.error().kind;
        status =
            failWith(report.error().message, kind == ErrorKind::Invalid ? exit_status::kBadDocument
                                             : kind == ErrorKind::Storage ? exit_status::kFailed
                                                                          : exit_status::kNoInput);
    } else {
        writeAll(STDOUT_FILENO, importReportText(*report));
    }
    (void)(*service)->close();
    return status;
}

int backupCatalogue(const std::vector<std::string>& args) {
    auto request = parseBackupArguments(args);
    if (!request) return usage(request.error().message);
    Result<std::string> database = defaultDatabasePath();
    if (!database) return failWith(database.error().message, exit_status::kFailed);
    if (auto copied = backupDatabase(*database, request->target, request->force); !copied) {
        // Storage: the catalogue could not be read or copied; else the
        // file is there already or could not be written.
        return failWith(copied.error().message, copied.error().kind == ErrorKind::Storage
                                                    ? exit_status::kFailed
                                                    : exit_status::kCannotCreate);
    }
    return 0;
}

std::string_view kindOf(const Entry& entry) {
    return entry.showTerminal ? "terminal" : "background";
}

}  // namespace

bool isCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    const std::string& first = args.front();
    return first == "run" || first == "list" || first == "export" || first == "import" ||
           first == "backup" || first == "help" || first == "--help";
}

Result<BackupRequestLine> parseBackupArguments(const std::vector<std::string>& args) {
    BackupRequestLine request;
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        if (arg == "--force") {
            request.force = true;
        } else {
            rest.push_back(arg);
        }
    }
    auto file = oneFile(rest);
    if (!file) return fail(file.error());
    request.target = std::move(*file);
    return request;
}

Result<RunRequestLine> parseRunArguments(const std::vector<std::string>& args) {
    RunRequestLine request;
    std::vector<std::string> positional;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" everything is positional, so an entry whose name starts with a dash can be
        // named.
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--scheduled") {
            request.scheduled = true;
        } else if (options && (arg == "--param" || arg.starts_with("--param="))) {
            std::string pair;
            if (arg == "--param") {
                if (i + 1 >= args.size())
                    return fail(ErrorKind::Invalid, fmt::format(texts::kOptionNeedsValue, arg));
                // Takes the next argument whatever it looks like, even one starting with a dash,
                // and steps over it.
                pair = args[++i];
            } else {
                pair = arg.substr(std::string_view("--param=").size());
            }
            // Splits at the first '=', so "a=b=c" gives the name "a" and the value "b=c". "a=" is
            // an empty value, while "=b" has no name and fails.
            const auto equals = pair.find('=');
            if (equals == std::string::npos || equals == 0)
                return fail(ErrorKind::Invalid, fmt::format(texts::kParamNotNameValue, pair));
            // Repeated names are all kept in order; ParameterValues::find answers the first.
            request.values.items.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            return fail(ErrorKind::Invalid, fmt::format(texts::kUnknownCommand, arg));
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1) return fail(ErrorKind::Invalid, texts::kOneEntryExpected);
    request.entry = positional.front();
    return request;
}

Result<Entry> findEntry(const AppState& state, std::string_view spec) {
    std::map<std::int64_t, std::string> groupNames;
    for (const Group& group : state.groups) groupNames[group.id] = group.name;
    std::vector<const Entry*> found;
    for (const Entry& entry : state.entries) {
        // A spec of digits is compared with ids alone, as text: "007" does not find entry 7, and
        // an entry named "42" needs its "group/42" form. Other specs are compared with both the
        // bare and the qualified name, so two groups holding "build" make "build" ambiguous but
        // not "tools/build".
        const bool match =
            allDigits(spec)
                ? std::to_string(entry.id) == spec
                : entry.name == spec || groupNames[entry.groupId] + "/" + entry.name == spec;
        if (match) found.push_back(&entry);
    }
    if (found.empty()) return fail(ErrorKind::NotFound, fmt::format(texts::kEntryNotFound, spec));
    if (found.size() > 1)
        return fail(ErrorKind::NotFound, fmt::format(texts::kEntryAmbiguous, spec));
    // Returns a copy, so the entry does not depend on the state's lifetime.
    return *found.front();
}

std::string listText(const AppState& state) {
    std::string text;
    for (const Group& group : state.groups) {
        text += group.name;
        text += '\n';
        for (const Entry& entry : state.entries) {
            // Entries appear under their group in the state's order. One whose group is not in the
            // state is left out, here and in listJson.
            if (entry.groupId != group.id) continue;
            text += fmt::format(
                "  {}\t{}\t{}\n", entry.id, entry.name,
                entry.showTerminal ? texts::kListKindTerminal : texts::kListKindBackground);
        }
    }
    return text;
}

std::string listJson(const AppState& state) {
    using json = nlohmann::ordered_json;
    // An explicit array, so that an empty catalogue gives [] where a default json value would give
    // null; the inner lists do the same.
    json groups = json::array();
    for (const Group& group : state.groups) {
        json entries = json::array();
        for (const Entry& entry : state.entries) {
            if (entry.groupId != group.id) continue;
            json parameters = json::array();
            for (const Parameter& p : entry.parameters) {
                parameters.push_back({{"name", p.name},
                                      {"label", p.label},
                                      {"kind", p.kind},
                                      {"required", p.required}});
            }
            // Names only: a variable's value may be a token.
            json environment = json::array();
            for (const EnvironmentVariable& v : entry.environment) {
                environment.push_back({{"name", v.name}, {"secret", v.secret}});
            }
            entries.push_back({{"id", entry.id},
                               {"name", entry.name},
                               {"kind", kindOf(entry)},
                               {"scriptPath", entry.scriptPath},
                               {"workingDirectory", entry.workingDirectory},
                               {"parameters", std::move(parameters)},
                               {"environment", std::move(environment)}});
        }
        groups.push_back({{"id", group.id}, {"name", group.name}, {"entries", std::move(entries)}});
    }
    // The replace handler swaps invalid UTF-8, which a name or path may hold, for the replacement
    // character; the default handler would throw.
    return json{{"groups", std::move(groups)}}.dump(2, ' ', false, json::error_handler_t::replace) +
           "\n";
}

int runCommandLine(const std::vector<std::string>& args) {
    const std::string& command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "help" || command == "--help") {
        writeAll(STDOUT_FILENO, texts::kCommandUsage);
        return 0;
    }
    if (command == "list") return listEntries(rest);
    if (command == "export") return exportCatalogue(rest);
    if (command == "import") return importCatalogue(rest);
    if (command == "backup") return backupCatalogue(rest);
    auto request = parseRunArguments(rest);
    if (!request) return usage(request.error().message);
    return runEntry(*request);
}

}  // namespace talvane
