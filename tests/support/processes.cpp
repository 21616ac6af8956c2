/*
 * Answers the tests' questions about processes from /proc, and starts programs and waits for
 * conditions on their behalf. childrenOf and groupMembers walk the numeric folders of /proc
 * through eachProcess, which reads each one with readStat; processGone asks readStat directly.
 * Nothing is cached and processes may end between two reads, so an answer is a snapshot, and a
 * process that vanished meanwhile is left out.
 */
#include "support/processes.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace talvane::testing {

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        // One last look after the limit, so a condition that came true during the final sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int runProgram(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    // posix_spawn wants pointers to non-const characters but does not write through them. They
    // point into argv, which outlives the call, and a null pointer must end the list.
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal handler can interrupt the wait; the child is then still to be reaped, so the
        // call is repeated.
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

namespace {

// State, parent and process group from /proc/<pid>/stat; false when gone.
bool readStat(pid_t pid, char& state, pid_t& parent, pid_t& group) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may hold blanks and ")" itself, so the last one
    // is searched for. In "12 (a) b) S 1 12 ..." the text read starts at "S", giving state S,
    // parent 1 and group 12.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) return false;
    std::istringstream rest(stat.substr(close + 2));
    rest >> state >> parent >> group;
    return static_cast<bool>(rest);
}

template <typename Visit>
void eachEntry(const std::string& dirPath, Visit visit) {
    DIR* dir = ::opendir(dirPath.c_str());
    if (dir == nullptr) return;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] != '.') visit(std::string(item->d_name));
    }
    ::closedir(dir);
}

template <typename Visit>
void eachProcess(Visit visit) {
    eachEntry("/proc", [&](const std::string& name) {
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        // Skips entries such as "self" that are not wholly a number.
        if (*end != '\0') return;
        char state = 0;
        pid_t parent = 0;
        pid_t group = 0;
        if (readStat(static_cast<pid_t>(pid), state, parent, group)) {
            visit(static_cast<pid_t>(pid), state, parent, group);
        }
    });
}

}  // namespace

int threadCount(pid_t pid) {
    int count = 0;
    eachEntry("/proc/" + std::to_string(pid) + "/task", [&](const std::string&) { ++count; });
    return count;
}

std::map<int, std::string> openDescriptors(pid_t pid) {
    std::map<int, std::string> fds;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return fds;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.') continue;
        const int fd = std::atoi(item->d_name);
        if (pid == ::getpid() && fd == ::dirfd(dir)) continue;  // the listing's own
        char target[4096];
        const ssize_t n =
            ::readlink((path + "/" + item->d_name).c_str(), target, sizeof target - 1);
        // readlink adds no terminating NUL, so the length comes from its result. A descriptor
        // whose link cannot be read keeps its place with an empty text.
        fds[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    }
    ::closedir(dir);
    return fds;
}

std::vector<ProcessInfo> childrenOf(pid_t pid) {
    std::vector<ProcessInfo> children;
    eachProcess([&](pid_t child, char state, pid_t parent, pid_t) {
        if (parent == pid) children.push_back({child, state});
    });
    return children;
}

std::vector<pid_t> groupMembers(pid_t pgid) {
    std::vector<pid_t> members;
    eachProcess([&](pid_t pid, char state, pid_t, pid_t group) {
        // A zombie stays in its group until it is reaped; counting it would make a stopped group
        // look alive.
        if (group == pgid && state != 'Z' && state != 'X') members.push_back(pid);
    });
    return members;
}

bool processGone(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    if (!readStat(pid, state, parent, group)) return true;
    return state == 'Z' || state == 'X';
}

}  // namespace talvane::testing
