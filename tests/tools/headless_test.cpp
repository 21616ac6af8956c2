/*
 * Runs the talvane-headless program as a child process and talks to it over pipes, with one JSON
 * call per line going in and one JSON answer or event per line coming out. runDriver serves the
 * one-shot tests: it sends all input, closes it and collects the output and exit status.
 * LiveDriver keeps the connection open for tests that must act while a run is going. Both start
 * the child through startDriver with a data folder inside the test's own TempDir, so what a later
 * driver knows of an earlier one comes from that folder. Several tests match answers to calls by
 * id, not by position.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;

// Without the variable the driver is looked for below the current directory, as
// "./src/tools/talvane-headless".
std::string driverPath() {
    const char* dir = std::getenv("TALVANE_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/src/tools/talvane-headless";
}

// The status stays -1 unless the driver exits by itself, which sets an end by a signal apart from
// its own exit codes.
struct RunOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts the driver with the given data folder and pipes to its standard
// input and output (and error, when err is given); answers its pid and our
// ends of the pipes.
pid_t startDriver(const std::string& dataDir, int& in, int& out, int* err) {
    int inPipe[2], outPipe[2], errPipe[2] = {-1, -1};
    // Close-on-exec matters here. A driver that inherited the write end of its own input pipe
    // would never see the end of its input, and neither would one whose pipe leaked into another
    // driver started at the same time from a second thread. The copies dup2 makes on 0, 1 and 2 do
    // not carry the flag, so they survive the exec.
    EXPECT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    if (err != nullptr) {
        EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        // Without err the child keeps the test program's stderr, and what it writes there appears
        // among the test's own output.
        if (err != nullptr) ::dup2(errPipe[1], 2);
        ::setenv("TALVANE_DATA_DIR", dataDir.c_str(), 1);
        // execl returns only when it fails. The child then leaves with 127, the shell's status for
        // a command not found, and through _exit, so that none of the test program's exit handlers
        // run in it.
        const std::string path = driverPath();
        ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    in = inPipe[1];
    // The parent has closed its copy of the write end above; with that copy open, reading here
    // would not reach end of file when the driver exits.
    out = outPipe[0];
    if (err != nullptr) {
        ::close(errPipe[1]);
        *err = errPipe[0];
    }
    return pid;
}

// Starts the driver with the given data folder, writes input, closes its
// standard input and collects everything it writes until it exits.
RunOutput runDriver(const std::string& dataDir, const std::string& input) {
    int in = -1, out = -1, err = -1;
    const pid_t pid = startDriver(dataDir, in, out, &err);
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(in, input.data() + written, input.size() - written);
        // SIGPIPE is ignored above, so writing to a driver that has already gone fails here and
        // does not end the test program. The rest of the input is dropped and the exit status
        // tells the story.
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(in);
    RunOutput result;
    for (auto [fd, text] : {std::pair{out, &result.out}, std::pair{err, &result.err}}) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, n);
        ::close(fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<json> lines(const std::string& text) {
    std::vector<json> parsed;
    std::size_t start = 0;
    // Each piece must be a whole JSON text ended by a line feed. For "{}\n{}" one line is parsed
    // and start stops at 3 while the size is 5, so the check after the loop reports the unfinished
    // line.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        parsed.push_back(json::parse(text.substr(start, nl - start)));  // throws on bad JSON
    }
    EXPECT_EQ(start, text.size()) << "output does not end with a line feed";
    return parsed;
}

TEST(HeadlessDriver, AnswersEveryCallAndPersists) {
    testing::TempDir dir;
    // Good calls stand between broken ones: text that is not JSON, an unknown method, an argument
    // of the wrong type, bytes that are not UTF-8, a call without a method, an empty line and a
    // last line without its line feed. None of them may end the driver or cost a later call its
    // answer.
    const std::string input =
        R"({"id": 1, "method": "CreateGroup", "args": [{"name": "脚本", "icon": ""}]})"
        "\n"
        R"({"id": 2, "method": "GetState", "args": []})"
        "\n"
        "this is not json\n"
        R"({"id": "x", "method": "Nope", "args": []})"
        "\n"
        R"({"id": 4, "method": "DeleteGroup", "args": ["1"]})"
        "\n"
        "{\"id\": 5, \"method\": \"CreateGroup\", \"args\": [{\"name\": \"bad\xff\xfe utf8\"}]}\n"
        R"({"id": 6})"
        "\n"
        "\n"
        R"({"id": 7, "method": "SelectScript", "args": []})";  // no final line feed
    const RunOutput run = runDriver(dir.path().string(), input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::map<std::string, json> byId;
    int nullIds = 0;
    for (const json& line : lines(run.out)) {
        ASSERT_TRUE(line.contains("id"));
        if (line["id"].is_null()) {
            ++nullIds;
            EXPECT_TRUE(line["error"].is_string());
        } else {
            // The key is the id as JSON text, so the number 1 is found under 1 and the string "x"
            // under "\"x\"", quotes included.
            byId[line["id"].dump()] = line;
        }
    }
    // The one line that is not JSON is answered with a null id. The empty line gets no such
    // answer, which would raise the count to 2.
    EXPECT_EQ(nullIds, 1);
    EXPECT_EQ(byId["1"]["result"]["name"], "脚本");
    EXPECT_TRUE(byId["2"]["result"]["entries"].is_array());
    EXPECT_EQ(byId["\"x\""]["error"], "未知的方法: Nope");
    // rfind from position 0 tests for a prefix: the kind of message is fixed, the detail after it
    // is left open.
    EXPECT_EQ(byId["4"]["error"].get<std::string>().rfind("参数格式不正确: ", 0), 0u);
    // Each error answer carries its kind beside the text.
    EXPECT_EQ(byId["\"x\""]["errorKind"], "notFound");
    EXPECT_EQ(byId["4"]["errorKind"], "invalid");
    EXPECT_EQ(byId["7"]["errorKind"], "system");
    // The two invalid bytes are replaced one by one, and the call still succeeds.
    EXPECT_EQ(byId["5"]["result"]["name"], "bad\uFFFD\uFFFD utf8");
    EXPECT_TRUE(byId["6"]["error"].is_string());
    EXPECT_EQ(byId["7"]["error"], "文件选择器尚未就绪");

    // A second start sees what the first stored.
    const RunOutput again =
        runDriver(dir.path().string(), R"({"id": 1, "method": "GetState", "args": []})"
                                       "\n");
    const auto answer = lines(again.out);
    ASSERT_EQ(answer.size(), 1u);
    // Three groups are seeded on a fresh folder and calls 1 and 5 each added one; the refused
    // DeleteGroup took none away.
    EXPECT_EQ(answer[0]["result"]["groups"].size(), 5u);
}

TEST(HeadlessDriver, ServesManyConcurrentCalls) {
    testing::TempDir dir;
    std::string input;
    constexpr int kCalls = 200;
    for (int i = 0; i < kCalls; ++i) {
        // 1 + i % 3 gives the group ids 1, 2, 3, 1 and so on, spreading the entries over the three
        // seeded groups. The name repeats the id, so an answer can be checked against its own
        // call.
        input += json{{"id", i},
                      {"method", "CreateEntry"},
                      {"args",
                       {{{"groupId", 1 + i % 3},
                         {"name", "e" + std::to_string(i)},
                         {"scriptPath", "ls"}}}}}
                     .dump() +
                 "\n";
    }
    const RunOutput run = runDriver(dir.path().string(), input);
    EXPECT_EQ(run.status, 0);
    const auto answers = lines(run.out);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls));
    // Answers may come in any order, so each one marks the slot of its id. With exactly 200
    // answers and all 200 slots marked, no call was answered twice and none was left out.
    std::vector<bool> seen(kCalls);
    for (const json& a : answers) {
        ASSERT_TRUE(a.contains("result")) << a.dump();
        const int id = a["id"].get<int>();
        EXPECT_EQ(a["result"]["name"], "e" + std::to_string(id));
        seen[id] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kCalls);
}

// A line the parser rejects still gets its id back where it can be read, so
// the caller does not wait forever.
TEST(HeadlessDriver, RejectedLinesAreAnsweredWithTheirId) {
    testing::TempDir dir;
    // The first line fails at a lone surrogate and the second breaks off inside its array, both
    // after the id was read. In the third the 3 belongs to a nested object and must not be taken
    // for the call's id, which is 8; the fault, "tru", comes after it.
    const std::string input = R"({"id": 7, "method": "GetState", "args": ["\ud800"]})"
                              "\n"
                              R"({"id": "k", "method": "GetState", "args": [)"
                              "\n"
                              R"({"args": [{"id": 3}], "id": 8, "method": "GetState", "x": tru})"
                              "\n"
                              R"({"method": "GetState", "args": ["\udc00"], "id": 9})"
                              "\n";
    const RunOutput run = runDriver(dir.path().string(), input);
    EXPECT_EQ(run.status, 0);
    std::vector<json> ids;
    for (const json& line : lines(run.out)) {
        EXPECT_EQ(line["error"], "请求不是 JSON 对象") << line.dump();
        ids.push_back(line["id"]);
    }
    // The last line's id comes after the fault: it cannot be read.
    EXPECT_EQ(ids, (std::vector<json>{7, "k", 8, nullptr}));
}

// Two instances started together on a fresh folder both serve, and the
// default groups are seeded once.
TEST(HeadlessDriver, TwoInstancesOnAFreshFolder) {
    // Two starts do not collide on every attempt, so the race is tried forty times, each time on a
    // new folder.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        testing::TempDir dir;
        const std::string call = R"({"id": 1, "method": "GetState", "args": []})"
                                 "\n";
        // The second driver is run from another thread, which borrows dir and call; other.get()
        // below waits for it before either goes away.
        auto other =
            std::async(std::launch::async, [&] { return runDriver(dir.path().string(), call); });
        const RunOutput first = runDriver(dir.path().string(), call);
        const RunOutput second = other.get();
        for (const RunOutput* run : {&first, &second}) {
            EXPECT_EQ(run->status, 0) << run->err;
            const auto answer = lines(run->out);
            ASSERT_EQ(answer.size(), 1u) << run->err;
            // Had both instances seeded the folder, there would be more than three groups here.
            EXPECT_EQ(answer[0]["result"]["groups"].size(), 3u) << answer[0].dump();
        }
    }
}

// A driver that stays connected: lines in, lines out, a signal to end it.
class LiveDriver {
public:
    // startDriver fills in_ and out_ while pid_ is being initialised. Members are initialised in
    // the order of their declaration, so with pid_ declared first the -1 defaults would afterwards
    // overwrite both descriptors.
    explicit LiveDriver(const std::string& dataDir)
        : pid_(startDriver(dataDir, in_, out_, nullptr)) {}
    // Ends a driver that is still running, as when a failed ASSERT left the test early. A pid of
    // -1 marks one already reaped; it must not reach kill, where -1 means every process the caller
    // may signal.
    ~LiveDriver() {
        if (in_ >= 0) ::close(in_);
        ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would close the same descriptors and reap the same child a second time.
    LiveDriver(const LiveDriver&) = delete;
    LiveDriver& operator=(const LiveDriver&) = delete;

    void send(const json& call) {
        // dump without indentation writes no line breaks and escapes those inside strings, so a
        // call is always a single line.
        const std::string line = call.dump() + "\n";
        EXPECT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Reads lines until one satisfies pred (true) or the output ends (false).
    bool readUntil(const std::function<bool(const json&)>& pred) {
        for (;;) {
            // buffer_ outlives the call: a read may bring half a line or several, and what follows
            // the matching line waits for the next call.
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                const json line = json::parse(buffer_.substr(0, nl));
                buffer_.erase(0, nl + 1);
                // Kept before pred is asked, so after a true answer seen().back() is the line that
                // matched.
                seen_.push_back(line);
                if (pred(line)) return true;
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Sends the signal and waits for the exit; answers the exit status (-1
    // for an end by a signal).
    int signalAndWait(int signal) {
        ::kill(pid_, signal);
        // Reads on until the driver closes its output. The answers it writes while stopping land
        // in seen_, and a full pipe cannot hold up its exit.
        readUntil([](const json&) { return false; });
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Closes the driver's input and waits for the exit; answers as
    // signalAndWait.
    int closeInputAndWait() {
        ::close(in_);
        // Keeps the destructor from closing the descriptor a second time, when its number may
        // belong to another file.
        in_ = -1;
        readUntil([](const json&) { return false; });
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::vector<json>& seen() const { return seen_; }

private:
    int in_ = -1;  // before pid_: startDriver sets both ends
    int out_ = -1;
    pid_t pid_ = -1;
    std::string buffer_;
    std::vector<json> seen_;
};

// SIGTERM, SIGHUP and SIGINT end the driver like the end of its input: every
// run's process group stopped (its call answered), the database closed,
// exit status 0.
TEST(HeadlessDriver, SignalsEndTheDriverCleanly) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        testing::TempDir dir;
        // The script writes its own pid here once it runs. It also leaves a sleep in the
        // background, so stopping the shell alone would leave a member of its group alive.
        const std::string pidFile = (dir / "run.pid").string();
        const auto script = dir.write(
            "long.sh", "#!/bin/sh\necho $$ > '" + pidFile + "'\n(sleep 60) &\nsleep 60\n", 0755);
        LiveDriver driver(dir.path().string());
        driver.send(
            {{"id", 1},
             {"method", "CreateEntry"},
             {"args", {{{"groupId", 1}, {"name", "long"}, {"scriptPath", script.string()}}}}});
        // Lines without an id, such as events, give null here and are passed over; indexing them
        // for an id would not work on a const value.
        ASSERT_TRUE(driver.readUntil([](const json& l) { return l.value("id", json()) == 1; }));
        const std::int64_t entry = driver.seen().back()["result"]["id"].get<std::int64_t>();
        driver.send({{"id", 2}, {"method", "ExecuteEntry"}, {"args", {entry}}});
        // ExecuteEntry is not answered until the run ends, so the pid file is the sign that the
        // script has started. A signal sent earlier might find no run to stop.
        ASSERT_TRUE(testing::waitUntil([&] { return !testing::readText(pidFile).empty(); }));
        const pid_t group = std::stoi(testing::readText(pidFile));
        ASSERT_GT(group, 0);
        // Checked before the signal as well: an empty group afterwards proves nothing unless it
        // had members first.
        ASSERT_FALSE(testing::groupMembers(group).empty());

        EXPECT_EQ(driver.signalAndWait(signal), 0);
        EXPECT_TRUE(testing::groupMembers(group).empty());
        bool answered = false;
        // The answer to call 2 was read by signalAndWait while the driver was shutting down, so it
        // is looked for among the lines already seen.
        for (const json& line : driver.seen()) {
            if (line.value("id", json()) == 2) {
                answered = true;
                EXPECT_EQ(line["result"]["status"], "stopped");
            }
        }
        EXPECT_TRUE(answered);
        // Closed cleanly: the last connection folds the write-ahead log away.
        EXPECT_FALSE(std::filesystem::exists(dir / "talvane.db-wal"));
    }
}

// At the end of its input every run that was going is stopped (its whole
// process group) and recorded as stopped before the database closes.
TEST(HeadlessDriver, RunsGoingAtTheEndOfInputAreStoppedAndRecorded) {
    testing::TempDir dir;
    LiveDriver driver(dir.path().string());
    std::vector<std::int64_t> entries;
    std::vector<pid_t> groups;
    for (const std::string name : {"watcher", "server"}) {
        const std::string pidFile = (dir / (name + ".pid")).string();
        const auto script = dir.write(
            name + ".sh", "#!/bin/sh\necho $$ > '" + pidFile + "'\n(sleep 60) &\nsleep 60\n", 0755);
        // Gives the ids 1 and 2 to the CreateEntry calls; the runs use 11 and 12, so an answer
        // cannot be taken for that of another call.
        const int call = static_cast<int>(entries.size()) + 1;
        driver.send(
            {{"id", call},
             {"method", "CreateEntry"},
             {"args", {{{"groupId", 1}, {"name", name}, {"scriptPath", script.string()}}}}});
        ASSERT_TRUE(driver.readUntil([&](const json& l) { return l.value("id", json()) == call; }));
        entries.push_back(driver.seen().back()["result"]["id"].get<std::int64_t>());
        driver.send({{"id", 10 + call}, {"method", "ExecuteEntry"}, {"args", {entries.back()}}});
        ASSERT_TRUE(testing::waitUntil([&] { return !testing::readText(pidFile).empty(); }));
        groups.push_back(std::stoi(testing::readText(pidFile)));
        ASSERT_FALSE(testing::groupMembers(groups.back()).empty());
    }

    EXPECT_EQ(driver.closeInputAndWait(), 0);
    for (const pid_t group : groups) EXPECT_TRUE(testing::groupMembers(group).empty());
    // The driver has exited, so the table itself is read, without a second driver whose start
    // could change what is stored.
    SQLite::Database catalogue((dir / "talvane.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement rows(
        catalogue, "SELECT entry_id, entry_name, status FROM run_history ORDER BY entry_id");
    std::vector<std::tuple<std::int64_t, std::string, std::string>> records;
    while (rows.executeStep()) {
        records.emplace_back(rows.getColumn(0).getInt64(), rows.getColumn(1).getString(),
                             rows.getColumn(2).getString());
    }
    EXPECT_EQ(records, (std::vector<std::tuple<std::int64_t, std::string, std::string>>{
                           {entries[0], "watcher", "stopped"}, {entries[1], "server", "stopped"}}));
}

TEST(HeadlessDriver, RunHistoryOutlivesTheDriver) {
    testing::TempDir dir;
    const std::string data = dir.path().string();
    // For calls that expect a single answer: checks the exit status, leaves out event lines and
    // returns the one answer. ASSERT cannot be used in a function that returns a value, so with no
    // answer it gives back null and does not read past the end of an empty list.
    const auto only = [](const RunOutput& run) {
        EXPECT_EQ(run.status, 0);
        std::vector<json> answers;
        for (const json& line : lines(run.out)) {
            if (!line.contains("event")) answers.push_back(line);
        }
        EXPECT_EQ(answers.size(), 1u) << run.out;
        return answers.empty() ? json() : answers[0];
    };
    const json created = only(runDriver(
        data, R"({"id": 1, "method": "CreateEntry", "args": [{"groupId": 1, "name": "回声", )"
              R"("icon": "", "scriptPath": "/bin/sh", "workingDirectory": "", )"
              R"("arguments": "-c 'echo 你好'", "showTerminal": false}]})"
              "\n"));
    // The id as JSON text, ready to be pasted into the calls below.
    const std::string id = created["result"]["id"].dump();
    // Connected until the run has answered: at the end of its input the
    // driver stops every run.
    json ran;
    {
        LiveDriver driver(data);
        driver.send(json::parse(R"({"id": 2, "method": "ExecuteEntry", "args": [)" + id + "]}"));
        ASSERT_TRUE(driver.readUntil([](const json& l) { return l.value("id", json()) == 2; }));
        ran = driver.seen().back();
        EXPECT_EQ(driver.signalAndWait(SIGTERM), 0);
    }
    EXPECT_EQ(ran["result"]["status"], "success");

    // A new driver on the same folder: the run is in the history.
    const json history =
        only(runDriver(data, R"({"id": 3, "method": "GetRunHistory", "args": [)" + id + ", 0]}\n"));
    ASSERT_EQ(history["result"].size(), 1u) << history.dump();
    const json& record = history["result"][0];
    EXPECT_EQ(record["entryName"], "回声");
    EXPECT_EQ(record["status"], "success");
    // The line feed that echo puts after the text is not part of the recorded output.
    EXPECT_EQ(record["output"], "你好");
    // Start and duration must equal what the caller was told when the run ended, so the history
    // holds the same measurement and not one of its own.
    EXPECT_EQ(record["startedAt"], ran["result"]["startedAt"]);
    EXPECT_EQ(record["durationMs"], ran["result"]["durationMs"]);

    EXPECT_EQ(only(runDriver(data, R"({"id": 4, "method": "ClearRunHistory", "args": ["x"]})"
                                   "\n"))["error"]
                  .get<std::string>()
                  .rfind("参数格式不正确: ", 0),
              0u);
    EXPECT_TRUE(only(runDriver(data, R"({"id": 5, "method": "ClearRunHistory", "args": [0]})"
                                     "\n"))["result"]
                    .is_null());
    EXPECT_TRUE(only(runDriver(
        data, R"({"id": 6, "method": "GetRunHistory", "args": [)" + id + ", 5]}\n"))["result"]
                    .empty());
}

TEST(HeadlessDriver, FatalStartUpWritesOneDatedLineAndExitsOne) {
    testing::TempDir dir;
    // A plain file standing where the data folder should be makes the folder impossible to create,
    // whatever rights the test runs with.
    const auto file = dir.write("plain-file", "x");
    const RunOutput run = runDriver(file.string(), "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string expected =
        " 创建数据目录失败: mkdir " + file.string() + ": not a directory\n";
    // The time cannot be known in advance, so its length is checked: 10 characters of date, a
    // blank and 8 of time make 19. Asserted, because the lines below read at fixed positions: 4 is
    // the first slash of the date, and 13 the first colon, two digits after the time begins at 11.
    ASSERT_EQ(run.err.size(), 19 + expected.size()) << run.err;
    EXPECT_EQ(run.err.substr(19), expected);  // after "YYYY/MM/DD HH:MM:SS"
    EXPECT_EQ(run.err[4], '/');
    EXPECT_EQ(run.err[13], ':');
}

}  // namespace
}  // namespace talvane
