/*
 * Starts the headless driver as a child process and talks to it over two pipes, one JSON object
 * per line in each direction. The calling thread writes numbered calls, while a reader thread
 * takes in the output, picks out answer lines, stamps their arrival and files them by id for
 * whoever waits. The answers, the byte count and the end flag are shared between the two threads
 * under one mutex. Errors end the whole program, so results need no checking for a broken
 * connection. Process timing for the floors and the statistics are here too.
 */
#include "headless_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace bench {

using json = nlohmann::json;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line that was cut short is no longer valid JSON, so it is refused with a clear message before
// the parser sees it.
json Answer::parse() const {
    if (truncated) die("an answer of more than 1 MiB was read only in part");
    return json::parse(line);
}

// Looks only at the start of the line, so it also works on answers that were cut short and costs
// nothing on huge ones.
bool Answer::isError() const {
    // {"id":<id>,"error":…} or {"id":<id>,"result":…}
    const std::size_t comma = line.find(',');
    // The id is a number, so the first comma is the one that ends it. In {"id":7,"error":"x"} it
    // stands at index 7 and the nine characters from there match.
    return comma != std::string::npos && line.compare(comma, 9, ",\"error\":") == 0;
}

void die(const std::string& message) {
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    std::exit(1);
}

namespace {

// The result points into the strings of list, which must stay alive and unchanged until the spawn
// call has returned. The closing null marks the end, as exec requires.
std::vector<char*> pointers(const std::vector<std::string>& list) {
    std::vector<char*> out;
    for (const std::string& s : list) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// An inherited value of the same name is left out, so the child finds exactly one. The "=" in the
// prefix keeps longer names that merely start the same.
std::vector<std::string> environmentWith(const std::string& name, const std::string& value) {
    std::vector<std::string> env;
    const std::string prefix = name + "=";
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
    }
    env.push_back(prefix + value);
    return env;
}

}  // namespace

HeadlessProcess::HeadlessProcess(const std::string& binary, const std::string& dataDir) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the child from inheriting the original pipe ends; it gets just the
    // copies made by dup2. If it held the writing end of its own input, closing in_ in finish
    // would never reach it as end of file.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
    // The driver's output stands in for /dev/null: make the reader's side as
    // cheap as it can be (few wake-ups, large reads).
    ::fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::vector<std::string> argv = {binary};
    const std::vector<std::string> env = environmentWith("TALVANE_DATA_DIR", dataDir);
    auto argvp = pointers(argv);
    auto envp = pointers(env);
    const int rc =
        ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // posix_spawn returns the error number itself and doesn't report it through errno.
    if (rc != 0) die("cannot start " + binary + ": " + std::strerror(rc));
    in_ = in[1];
    out_ = out[0];
    // Started last, because readLoop uses out_ from its first step.
    reader_ = std::thread([this] { readLoop(); });
}

HeadlessProcess::~HeadlessProcess() {
    finish();
}

// A pipe may accept only part of the text, so the loop goes on from where the last write stopped.
// A write interrupted by a signal is simply repeated.
void HeadlessProcess::writeAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) die("the headless driver stopped reading");
        done += static_cast<std::size_t>(n);
    }
}

// The JSON dump escapes line breaks inside strings, so the newline added here is the only one and
// ends the call. nextId_ is not locked, so calls must be sent from one thread.
std::int64_t HeadlessProcess::send(std::string_view method, const json& args) {
    const std::int64_t id = nextId_++;
    json call = {{"id", id}, {"method", method}, {"args", args}};
    writeAll(call.dump() + "\n");
    return id;
}

// Joins all calls into one text before writing. The returned ids are in the order of argsList.
std::vector<std::int64_t> HeadlessProcess::sendMany(std::string_view method,
                                                    const std::vector<json>& argsList) {
    std::vector<std::int64_t> ids;
    std::string text;
    for (const json& args : argsList) {
        const std::int64_t id = nextId_++;
        ids.push_back(id);
        text += json({{"id", id}, {"method", method}, {"args", args}}).dump();
        text += '\n';
    }
    writeAll(text);
    return ids;
}

// Answers may arrive in any order; this blocks until the one with this id is there. One that came
// in before the driver ended is still delivered. It is removed on the way out, so an id can be
// waited for only once.
Answer HeadlessProcess::wait(std::int64_t id) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return answers_.contains(id) || ended_; });
    const auto it = answers_.find(id);
    if (it == answers_.end()) die("the headless driver ended without answering");
    Answer answer = std::move(it->second);
    answers_.erase(it);
    return answer;
}

json HeadlessProcess::callOk(std::string_view method, const json& args) {
    const json answer = wait(send(method, args)).parse();
    if (answer.contains("error")) {
        die(std::string(method) + " failed: " + answer["error"].get<std::string>());
    }
    return answer["result"];
}

// The time ends at the reader's stamp, not when this thread wakes up, so the wake-up delay stays
// out. Building and writing the call is included.
double HeadlessProcess::timedCall(std::string_view method, const json& args, Answer* out) {
    const auto start = Clock::now();
    Answer answer = wait(send(method, args));
    const double seconds = std::chrono::duration<double>(answer.at - start).count();
    if (out != nullptr) *out = std::move(answer);
    return seconds;
}

std::uint64_t HeadlessProcess::bytesRead() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

// Runs on the reader thread until end of file. Reads cut lines at arbitrary places, so kind, head,
// line and truncated carry the state of an unfinished line over to the next read.
void HeadlessProcess::readLoop() {
    constexpr std::string_view kAnswerPrefix = "{\"id\":";
    std::vector<char> buffer(1 << 20);
    enum class Kind { Unknown, Answer, Other } kind = Kind::Unknown;
    std::string head;        // the first bytes of the current line, until its kind is known
    std::string line;        // the current answer line
    bool truncated = false;  // its end was dropped
    for (;;) {
        const ssize_t n = ::read(out_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const char* p = buffer.data();
        const char* end = p + n;
        while (p < end) {
            if (kind == Kind::Unknown) {
                while (p < end && head.size() < kAnswerPrefix.size() && *p != '\n') head += *p++;
                // The chunk ended inside the prefix: after {"i the head is kept, and the next read
                // continues with d":.
                if (p == end) break;
                // A line shorter than the prefix can't be an answer, so it is dropped and the next
                // one starts fresh.
                if (*p == '\n' && head.size() < kAnswerPrefix.size()) {
                    head.clear();
                    ++p;
                    continue;
                }
                kind = head == kAnswerPrefix ? Kind::Answer : Kind::Other;
                if (kind == Kind::Answer) {
                    line = head;
                    truncated = false;
                }
                head.clear();
            }
            // Jumps to the end of the line in one search, so event lines are passed over without
            // being copied.
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            const char* stop = nl ? static_cast<const char*>(nl) : end;
            if (kind == Kind::Answer) {
                // A large answer (a whole catalogue) is only counted past its
                // head, like the events: the time to read it stays the
                // driver's, not this reader's memory growing.
                const std::size_t room =
                    line.size() < kKeptAnswerBytes ? kKeptAnswerBytes - line.size() : 0;
                const std::size_t n = static_cast<std::size_t>(stop - p);
                // Keeps what still fits: with room for 10 more bytes, a piece of 25 adds 10 and
                // marks the line as truncated.
                line.append(p, n < room ? n : room);
                if (n > room) truncated = true;
            }
            p = stop;
            if (nl != nullptr) {
                ++p;
                if (kind == Kind::Answer) {
                    // Taken before the lock, so waiting for the mutex doesn't lengthen the
                    // measured time.
                    const auto at = Clock::now();
                    std::int64_t id = 0;
                    // Reads the digits right after the prefix and stops at the comma. They are
                    // within the kept head, so a truncated answer still finds its caller.
                    std::sscanf(line.c_str() + kAnswerPrefix.size(), "%lld",
                                reinterpret_cast<long long*>(&id));
                    std::lock_guard lock(mutex_);
                    answers_[id] = Answer{std::move(line), at, truncated};
                    changed_.notify_all();
                }
                line.clear();
                kind = Kind::Unknown;
            }
        }
        std::lock_guard lock(mutex_);
        bytes_ += static_cast<std::uint64_t>(n);
    }
    std::lock_guard lock(mutex_);
    // Wakes threads whose answer will no longer come; wait then ends the program instead of
    // blocking forever.
    ended_ = true;
    changed_.notify_all();
}

// The order matters. Closing the input tells the driver to end, and the reader goes on emptying
// the output until end of file, so the driver can't block on a full pipe. Only then is the process
// reaped. A second call, such as the destructor's after an explicit finish, returns 0 at once.
int HeadlessProcess::finish() {
    if (pid_ < 0) return 0;
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    if (reader_.joinable()) reader_.join();
    ::close(out_);
    out_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // Follows the shell's convention for a child ended by a signal: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Times a program from just before its start until it is reaped, with its output discarded.
// argv[0] must be a path, since posix_spawn doesn't search PATH.
double runAndWait(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argvp = pointers(argv);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) die("cannot start " + argv[0] + ": " + std::strerror(rc));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
    return seconds;
}

double readPipeToNothing(const std::vector<std::string>& argv, std::size_t readSize,
                         std::uint64_t* bytesRead) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) die(std::string("pipe: ") + std::strerror(errno));
    // As large as the driver makes its children's pipes.
    ::fcntl(fds[0], F_SETPIPE_SZ, static_cast<int>(readSize));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argvp = pointers(argv);
    // Allocated before the clock starts, so that preparing the buffer isn't counted.
    std::vector<char> buffer(readSize);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) die("cannot start " + argv[0] + ": " + std::strerror(rc));
    std::uint64_t total = 0;
    // End of file comes only when no writing end is left open, which is why the parent closed its
    // own copy above.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
    if (bytesRead != nullptr) *bytesRead = total;
    return seconds;
}

// Works on a copy, so the caller's order is kept. The values 4, 1, 3 and 2 give 2.5, the mean of
// the middle two; an empty list gives NaN.
double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    // Nearest rank, so the result is a value that was measured: for 150 values and p = 99 the rank
    // is 148.5 rounded up to 149, which is index 148. The limits below keep p = 0 and rounding
    // errors inside the list.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

}  // namespace bench
