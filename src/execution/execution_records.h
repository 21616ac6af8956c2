#pragma once

#include <cstdint>
#include <string>

namespace talvane {

// The answer of one ExecuteEntry call.
struct ExecutionResult {
    std::int64_t entryId = 0;
    std::string status;  // "success", "failed" or "stopped"
    std::string message;
    std::string output;
    std::string error;
    int exitCode = -1;
    std::string startedAt;
    std::string endedAt;
    std::int64_t durationMs = 0;
};

// One streamed event of a run, sent under "execution:log".
struct ExecutionEvent {
    std::int64_t entryId = 0;
    std::string entryName;
    std::string kind;    // "started", "output" or "finished"
    std::string stream;  // "stdout", "stderr" or "system"
    std::string text;
    std::string status;  // "running" until "finished"
    std::string error;
    int exitCode = 0;
    std::string timestamp;
    std::int64_t durationMs = 0;
};

inline constexpr const char* kExecutionLogEvent = "execution:log";
inline constexpr const char* kExecutionOpenLogEvent = "execution:open-log";

}  // namespace talvane
