/*
 * Starts programs under test as child processes and talks to them over pipes. HeadlessProcess
 * writes JSON calls to the child's input while two reader threads sort its output into answers,
 * events and bad lines under one mutex; callers wait on a condition variable for the answer with
 * their id. After wait() has returned, both readers are joined, so what was collected is final.
 * LockHolder has no threads: its constructor and release() each block on one expected line from
 * the helper. integrityCheck() opens a database itself and reports problems as text.
 */
#include "reliability_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/line_reader.h"

extern char** environ;

namespace talvane::testing {

using json = nlohmann::json;

std::string headlessDriverPath() {
    const char* dir = std::getenv("TALVANE_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/src/tools/talvane-headless";
}

std::string helperPath() {
    const char* dir = std::getenv("TALVANE_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/tests/reliability/reliability_helper";
}

// The whole text must be a positive number: "12" gives 12, while "12s", "0" and "-3" give the
// fallback.
long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 ? value : fallback;
}

HeadlessProcess::HeadlessProcess(Options options) {
    // A driver that dies must not take the test with it on the next write.
    ::signal(SIGPIPE, SIG_IGN);
    // Close-on-exec keeps the pipe ends out of the started program; dup2 clears the flag on the
    // copies at 0, 1 and 2. Otherwise the child would hold the write end of its own input and
    // would not see it end after closeInput().
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        std::abort();
    }
    // Everything the child needs is prepared before the fork: after it only
    // system calls run.
    // The options' entries replace inherited ones of the same name (getenv
    // answers the first).
    std::vector<std::string> replaced = {"TALVANE_DATA_DIR="};
    for (const std::string& item : options.environment) {
        // The equals sign stays in the prefix, so "PATH=" replaces PATH but leaves a variable such
        // as PATH_EXTRA alone.
        replaced.push_back(item.substr(0, item.find('=') + 1));
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string item(*e);
        const bool overridden =
            std::any_of(replaced.begin(), replaced.end(),
                        [&](const auto& name) { return item.compare(0, name.size(), name) == 0; });
        if (!overridden) env.push_back(item);
    }
    // Placed before the options' entries, so dataDir wins if they name TALVANE_DATA_DIR too.
    env.push_back("TALVANE_DATA_DIR=" + options.dataDir);
    for (const std::string& item : options.environment) env.push_back(item);
    std::vector<char*> envp;
    // These pointers lead into the strings of env, which must not grow or change from here until
    // the fork.
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string path = options.program.empty() ? headlessDriverPath() : options.program;
    char* argv[] = {path.data(), nullptr};

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Groups go first: once setuid has given up root, the process may no longer change them.
        // Exit status 126 means that the switch failed, 127 that the program could not be started.
        if (options.gid != static_cast<gid_t>(-1)) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(options.gid) != 0) ::_exit(126);
        }
        if (options.uid != static_cast<uid_t>(-1) && ::setuid(options.uid) != 0) ::_exit(126);
        ::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    // Each reader thread owns its descriptor from here and closes it when the stream ends.
    outReader_ = std::thread([this, fd = out[0]] { readOutput(fd); });
    errReader_ = std::thread([this, fd = err[0]] { readError(fd); });
}

HeadlessProcess::~HeadlessProcess() {
    if (in_ >= 0) ::close(in_);
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
}

void HeadlessProcess::readOutput(int fd) {
    readLines(fd, [this](std::string_view line, bool complete) {
        // With exceptions turned off, bad JSON comes back as a discarded value; a throw would end
        // the whole test process from this thread. Parsing happens before the lock is taken, so
        // callers are not held up by a long line.
        json parsed = complete ? json::parse(line, nullptr, false) : json();
        const std::lock_guard lock(mutex_);
        if (!complete || parsed.is_discarded() || !parsed.is_object()) {
            bad_.emplace_back(line);
        } else if (parsed.contains("event")) {
            events_.push_back(std::move(parsed));
        } else if (parsed.contains("id") && parsed["id"].is_number_integer()) {
            const auto id = parsed["id"].get<std::int64_t>();
            answers_[id] = std::move(parsed);
        } else {
            // Answers with a null, missing or non-integer id share the key -1, where the latest
            // one replaces the others. Ids from send() start at 1 and do not meet it.
            answers_[-1] = std::move(parsed);
        }
        changed_.notify_all();
    });
    ::close(fd);
    const std::lock_guard lock(mutex_);
    // Set under the mutex, so that a thread in answer() cannot check the flag and then miss the
    // wake-up.
    outputEnded_ = true;
    changed_.notify_all();
}

void HeadlessProcess::readError(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::lock_guard lock(mutex_);
        err_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
}

void HeadlessProcess::sendLine(const std::string& line) {
    sendRaw(line + "\n");
}

void HeadlessProcess::sendRaw(std::string_view text) {
    std::size_t written = 0;
    // A pipe may take only part of a long text, so the rest is written in further rounds. After
    // closeInput() the descriptor is -1, the write fails and the text is dropped silently.
    while (written < text.size()) {
        const ssize_t n = ::write(in_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the driver went away
        written += static_cast<std::size_t>(n);
    }
}

std::int64_t HeadlessProcess::send(const std::string& method, const json& args) {
    const std::int64_t id = nextId_++;
    sendLine(json{{"id", id}, {"method", method}, {"args", args}}.dump());
    return id;
}

std::optional<json> HeadlessProcess::answer(std::int64_t id, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // No answer comes once the driver's output has ended.
    changed_.wait_for(lock, limit, [&] { return answers_.contains(id) || outputEnded_; });
    // The wait also ends on the time limit or the end of output, so the map decides. The answer
    // stays there and can be asked for again.
    if (!answers_.contains(id)) return std::nullopt;
    return answers_[id];
}

json HeadlessProcess::call(const std::string& method, const json& args,
                           std::chrono::milliseconds limit) {
    const std::int64_t id = send(method, args);
    auto got = answer(id, limit);
    // A missing answer becomes an error object, so callers can test for "result" without handling
    // an empty value.
    return got ? *got : json{{"error", "no answer within the limit"}};
}

std::map<std::int64_t, json> HeadlessProcess::answers() {
    const std::lock_guard lock(mutex_);
    return answers_;
}

std::vector<json> HeadlessProcess::events() {
    const std::lock_guard lock(mutex_);
    return events_;
}

std::string HeadlessProcess::standardError() {
    // Readers may still be appending, so callers get a copy. The text is complete only after
    // wait().
    const std::lock_guard lock(mutex_);
    return err_;
}

std::vector<std::string> HeadlessProcess::badLines() {
    const std::lock_guard lock(mutex_);
    return bad_;
}

void HeadlessProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void HeadlessProcess::kill(int signal) {
    // Once reaped, the pid may belong to another process, so nothing is sent.
    if (!reaped_ && pid_ > 0) ::kill(pid_, signal);
}

// Later calls return the stored status. The joins finish only when every process holding the
// output pipes has closed them, including children that inherited them.
int HeadlessProcess::wait() {
    if (reaped_) return status_;
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    return status_;
}

std::string integrityCheck(const std::string& path) {
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement check(db, "PRAGMA integrity_check");
        std::string result;
        while (check.executeStep()) {
            if (!result.empty()) result += '\n';
            result += check.getColumn(0).getString();
        }
        SQLite::Statement keys(db, "PRAGMA foreign_key_check");
        while (keys.executeStep()) {
            // Added after the first check's "ok", so a broken reference gives "ok", a line break
            // and then "foreign key: ...". Callers must compare the whole text with "ok".
            result += "\nforeign key: " + keys.getColumn(0).getString() + " row " +
                      keys.getColumn(1).getString() + " has no " + keys.getColumn(2).getString();
        }
        return result;
    } catch (const std::exception& e) {
        return std::string("cannot check: ") + e.what();
    }
}

}  // namespace talvane::testing

namespace talvane::testing {

namespace {

// Reads one line (without its line feed); empty at the end of the stream.
std::string readLine(int fd) {
    // Reading byte by byte leaves everything after the line feed in the pipe for the next call. A
    // stream that ends midway gives the part read so far.
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

}  // namespace

LockHolder::LockHolder(const std::string& databasePath, int seconds) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    std::string path = helperPath();
    std::string command = "lock";
    std::string db = databasePath;
    std::string limit = std::to_string(seconds);
    char* argv[] = {path.data(), command.data(), db.data(), limit.data(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execv(path.c_str(), argv);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    // Blocks until the helper reports or exits. The parent has closed its copy of the write end,
    // so a helper that fails gives an empty line and locked() stays false.
    locked_ = readLine(out_) == "locked";
}

bool LockHolder::release() {
    if (done_) return released_;
    done_ = true;
    ::close(in_);
    in_ = -1;
    // Closing the input wakes the helper's poll, its read returns 0, and it commits before
    // printing this line.
    const bool said = readLine(out_) == "released";
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Tells the destructor that the child is already reaped and must not be killed.
    pid_ = -1;
    released_ = said && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return released_;
}

// Without release(), a helper still holding the lock is killed before its COMMIT, so SQLite
// discards the inserted group.
LockHolder::~LockHolder() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
}

}  // namespace talvane::testing
