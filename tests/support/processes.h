#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What tests read of processes: /proc, waits, files.
namespace talvane::testing {

// Waits (polling) until pred holds or the limit passes; answers pred().
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

// The whole file ("" when it cannot be read).
std::string readText(const std::string& path);

// Runs a program (argv[0] is its path) with this process's environment and
// standard streams, and answers its exit status once it has ended; -1 when
// it could not start or was ended by a signal.
int runProgram(const std::vector<std::string>& argv);

// True when the process no longer exists or is a zombie.
bool processGone(pid_t pid);

struct ProcessInfo {
    pid_t pid;
    char state;  // the state letter of /proc/<pid>/stat ('Z' for a zombie)
    bool operator==(const ProcessInfo&) const = default;
};
// Processes whose parent is pid (zombies included).
std::vector<ProcessInfo> childrenOf(pid_t pid);
// Live processes whose process group is pgid.
std::vector<pid_t> groupMembers(pid_t pgid);

int threadCount(pid_t pid);
// Open descriptors, with what each names (the listing's own left out).
std::map<int, std::string> openDescriptors(pid_t pid);

}  // namespace talvane::testing
