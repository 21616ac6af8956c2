// A small program the reliability tests run as a separate process:
//
//   reliability_helper lock <database> <seconds>
//       Takes the database's write lock (BEGIN IMMEDIATE) and inserts one
//       group named "held", prints "locked", holds the lock until standard
//       input ends or the seconds pass, commits, prints "released".
//   reliability_helper probe
//       Prints what it was started with, as JSON: open descriptors (with
//       what they name), blocked signals, ignored signals, pid, process
//       group, session.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core/clock.h"

namespace {

int lock(const std::string& path, int seconds) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA busy_timeout = 5000");
    db.exec("BEGIN IMMEDIATE");
    SQLite::Statement insert(
        db, "INSERT INTO groups(name, sort_order, created_at, updated_at) VALUES(?, 99, ?, ?)");
    const std::string now = talvane::nowString();
    insert.bind(1, "held");
    insert.bind(2, now);
    insert.bind(3, now);
    insert.exec();
    std::printf("locked\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(left)) > 0) {
            char c;
            if (::read(0, &c, 1) <= 0) break;  // input ended: release now
        }
    }
    db.exec("COMMIT");
    std::printf("released\n");
    return 0;
}

int probe() {
    nlohmann::json report;
    report["pid"] = ::getpid();
    report["pgid"] = ::getpgrp();
    report["sid"] = ::getsid(0);
    nlohmann::json fds = nlohmann::json::object();
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir != nullptr) {
        while (const dirent* item = ::readdir(dir)) {
            if (item->d_name[0] == '.' || std::atoi(item->d_name) == ::dirfd(dir)) continue;
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + item->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            fds[item->d_name] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
        }
        ::closedir(dir);
    }
    report["fds"] = fds;
    sigset_t mask;
    sigemptyset(&mask);
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    nlohmann::json blocked = nlohmann::json::array();
    nlohmann::json ignored = nlohmann::json::array();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&mask, sig) == 1) blocked.push_back(sig);
        struct sigaction action {};
        if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            ignored.push_back(sig);
        }
    }
    report["blocked"] = blocked;
    report["ignored"] = ignored;
    std::printf("%s\n", report.dump().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "lock" && argc == 4) return lock(argv[2], std::atoi(argv[3]));
        if (command == "probe") return probe();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reliability_helper: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: reliability_helper lock <database> <seconds> | probe\n");
    return 2;
}
