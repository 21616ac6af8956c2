#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);

// Bytes kept of an answer line; the rest is read and dropped.
inline constexpr std::size_t kKeptAnswerBytes = 1 << 20;

// One answer line of the headless driver and when its last byte was read.
struct Answer {
    std::string line;  // its first kKeptAnswerBytes only
    Clock::time_point at;
    bool truncated = false;
    // The parsed line ({"id":…, "result"|"error":…}).
    nlohmann::json parse() const;
    // True for an error answer (without parsing a possibly large line).
    bool isError() const;
};

// A running talvane-headless with its standard input and output on pipes.
// A reader thread drains the output as fast as it arrives (events are counted
// and dropped, like output sent to /dev/null) and keeps the answer lines.
class HeadlessProcess {
public:
    // Starts the driver on the data folder; the rest of the environment is
    // this process's. Exits the program with a message when it cannot start.
    HeadlessProcess(const std::string& binary, const std::string& dataDir);
    ~HeadlessProcess();
    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    // Sends one call ({"id", "method", "args"}); answers its id.
    std::int64_t send(std::string_view method, const nlohmann::json& args);
    // Sends several calls in one write, so that they arrive together.
    std::vector<std::int64_t> sendMany(std::string_view method,
                                       const std::vector<nlohmann::json>& argsList);
    // Waits for the answer to a call sent before.
    Answer wait(std::int64_t id);
    // Sends, waits; exits the program when the call fails.
    nlohmann::json callOk(std::string_view method, const nlohmann::json& args);
    // Sends, waits and answers the time from the write to the answer.
    double timedCall(std::string_view method, const nlohmann::json& args, Answer* answer = nullptr);

    // Bytes read from the driver's output so far.
    std::uint64_t bytesRead() const;

    // Closes the driver's input and waits for it to exit; answers its status.
    int finish();

private:
    void readLoop();
    void writeAll(const std::string& text);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::int64_t nextId_ = 1;
    std::thread reader_;

    mutable std::mutex mutex_;  // guards answers_, bytes_, ended_
    std::condition_variable changed_;
    std::map<std::int64_t, Answer> answers_;
    std::uint64_t bytes_ = 0;
    bool ended_ = false;
};

// Spawns argv (argv[0] a path) with standard output and error on /dev/null
// and waits; answers the elapsed seconds. Exits the program when the process
// fails.
double runAndWait(const std::vector<std::string>& argv);

// Starts argv with its standard output on a pipe (of readSize bytes where the
// system allows), reads the pipe to its end readSize bytes at a time into
// nothing and waits for the program. Answers the seconds from start to exit.
double readPipeToNothing(const std::vector<std::string>& argv, std::size_t readSize,
                         std::uint64_t* bytesRead = nullptr);

[[noreturn]] void die(const std::string& message);

double median(std::vector<double> values);
// Nearest-rank percentile, p in [0, 100].
double percentile(std::vector<double> values, double p);

}  // namespace bench
