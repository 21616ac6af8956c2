#include "exec_test_util.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace talvane::testing {

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

namespace {

// State letter and parent pid from /proc/<pid>/stat; false when gone.
bool readStat(pid_t pid, char& state, pid_t& parent) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) return false;
    std::istringstream rest(stat.substr(close + 2));
    rest >> state >> parent;
    return static_cast<bool>(rest);
}

}  // namespace

bool processGone(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    if (!readStat(pid, state, parent)) return true;
    return state == 'Z' || state == 'X';
}

std::vector<pid_t> childProcesses() {
    std::vector<pid_t> children;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return children;
    while (const dirent* item = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (end == item->d_name || *end != '\0') continue;
        char state = 0;
        pid_t parent = 0;
        if (readStat(static_cast<pid_t>(pid), state, parent) && parent == ::getpid()) {
            children.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(dir);
    return children;
}

int openDescriptorCount() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count - 1;  // the directory's own descriptor
}

void EventLog::add(const ExecutionEvent& event) {
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    added_.notify_all();
}

std::vector<ExecutionEvent> EventLog::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

std::vector<ExecutionEvent> EventLog::eventsFor(std::int64_t entryId) const {
    const std::lock_guard lock(mutex_);
    std::vector<ExecutionEvent> out;
    for (const ExecutionEvent& event : events_) {
        if (event.entryId == entryId) out.push_back(event);
    }
    return out;
}

std::string EventLog::text(std::int64_t entryId, const std::string& stream) const {
    std::string text;
    for (const ExecutionEvent& event : eventsFor(entryId)) {
        if (event.kind == "output" && event.stream == stream) text += event.text;
    }
    return text;
}

bool EventLog::waitForText(std::int64_t entryId, const std::string& needle,
                           std::chrono::milliseconds limit) const {
    const auto contains = [&] {
        std::string all;
        for (const ExecutionEvent& event : events_) {
            if (event.entryId == entryId && event.kind == "output") all += event.text;
        }
        return all.find(needle) != std::string::npos;
    };
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, limit, contains);
}

std::function<void(const ExecutionEvent&)> EventLog::emitter() {
    return [this](const ExecutionEvent& event) { add(event); };
}

}  // namespace talvane::testing
