#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/processes.h"

namespace talvane::testing {

// The build's binaries (TALVANE_TEST_BIN_DIR, set by CTest).
std::string headlessDriverPath();
std::string helperPath();

// Environment variable as a number, or the fallback when unset or invalid.
long envNumber(const char* name, long fallback);

// One talvane-headless process with pipes on all three standard streams:
// calls go in as lines, answers and events are collected by reader threads.
class HeadlessProcess {
public:
    struct Options {
        std::string dataDir;
        // Extra NAME=value entries for the driver's environment. By default
        // the driver has no login shell to ask (a hermetic PATH).
        std::vector<std::string> environment = {"SHELL=/nonexistent/login-shell"};
        // The driver program; empty: the build's (headlessDriverPath()).
        std::string program;
        // Run under this user and group (the caller must be root); -1: as is.
        uid_t uid = static_cast<uid_t>(-1);
        gid_t gid = static_cast<gid_t>(-1);
    };

    explicit HeadlessProcess(Options options);
    // Kills the driver (SIGKILL) if it still runs and joins the readers.
    ~HeadlessProcess();
    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Sends one call; answers its id.
    std::int64_t send(const std::string& method, const nlohmann::json& args);
    // Sends a raw line (a line feed is added).
    void sendLine(const std::string& line);
    // Sends bytes as they are.
    void sendRaw(std::string_view bytes);
    // The answer of one call ({"id","result"} or {"id","error"}); nothing when
    // none came within the limit or the driver's output ended without it.
    std::optional<nlohmann::json> answer(
        std::int64_t id, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // send + answer.
    nlohmann::json call(const std::string& method, const nlohmann::json& args,
                        std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Every answer that has arrived so far, by id.
    std::map<std::int64_t, nlohmann::json> answers();
    std::vector<nlohmann::json> events();
    std::string standardError();
    // Lines of standard output that were not valid JSON objects.
    std::vector<std::string> badLines();

    // Ends the input; the driver then finishes and exits.
    void closeInput();
    void kill(int signal);
    // Waits for the exit; answers the wait status (as from waitpid).
    int wait();

private:
    void readOutput(int fd);
    void readError(int fd);

    pid_t pid_ = -1;
    int in_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::atomic<std::int64_t> nextId_{1};
    std::thread outReader_;
    std::thread errReader_;

    std::mutex mutex_;  // guards answers_, events_, err_, bad_, outputEnded_
    std::condition_variable changed_;
    std::map<std::int64_t, nlohmann::json> answers_;
    std::vector<nlohmann::json> events_;
    std::vector<std::string> bad_;
    std::string err_;
    bool outputEnded_ = false;
};

// PRAGMA integrity_check and foreign_key_check of a database file, opened
// read-only on its own: "ok", or what they found (a row without its parent
// as "foreign key: <table> row <rowid> has no <parent>").
std::string integrityCheck(const std::string& path);

}  // namespace talvane::testing

namespace talvane::testing {

// reliability_helper lock: another process that holds the database's write
// lock (with one inserted group "held") until released or its time is up.
class LockHolder {
public:
    LockHolder(const std::string& databasePath, int seconds);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // True once the lock is held (the helper said "locked").
    bool locked() const { return locked_; }
    // Lets the helper commit now; answers true when it committed ("released")
    // and exited with status 0.
    bool release();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool locked_ = false;
    bool done_ = false;
    bool released_ = false;
};

}  // namespace talvane::testing
