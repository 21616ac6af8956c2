#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "execution/execution_records.h"

namespace talvane::testing {

// Waits (polling) until pred holds or the limit passes; answers pred().
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

std::string readText(const std::string& path);

// True when the process no longer exists or is a zombie.
bool processGone(pid_t pid);

// Processes whose parent is this process (zombies included).
std::vector<pid_t> childProcesses();

// Number of open descriptors of this process.
int openDescriptorCount();

// Records events from any thread.
class EventLog {
public:
    void add(const ExecutionEvent& event);
    std::vector<ExecutionEvent> events() const;
    std::vector<ExecutionEvent> eventsFor(std::int64_t entryId) const;
    // Concatenated text of the output events of one entry and stream.
    std::string text(std::int64_t entryId, const std::string& stream) const;
    // Waits until an output event of the entry contains `needle`.
    bool waitForText(std::int64_t entryId, const std::string& needle,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    std::function<void(const ExecutionEvent&)> emitter();

private:
    mutable std::mutex mutex_;  // guards events_
    mutable std::condition_variable added_;
    std::vector<ExecutionEvent> events_;
};

}  // namespace talvane::testing
