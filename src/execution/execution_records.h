#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvane {

// Where a run stands. Only the JSON edge (event and result encoders) and the
// run history turn it into text.
enum class RunStatus { Running, Success, Failed, Stopped };

// "running", "success", "failed" or "stopped".
constexpr std::string_view runStatusText(RunStatus status) {
    switch (status) {
        case RunStatus::Running:
            return "running";
        case RunStatus::Success:
            return "success";
        case RunStatus::Failed:
            return "failed";
        case RunStatus::Stopped:
            return "stopped";
    }
    return "failed";
}

// The answer of one ExecuteEntry call.
struct ExecutionResult {
    std::int64_t entryId = 0;
    RunStatus status = RunStatus::Failed;  // Success, Failed or Stopped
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
    RunStatus status = RunStatus::Running;  // Running until "finished"
    std::string error;
    int exitCode = 0;
    std::string timestamp;
    std::int64_t durationMs = 0;
};

inline constexpr const char* kExecutionLogEvent = "execution:log";
inline constexpr const char* kExecutionOpenLogEvent = "execution:open-log";

}  // namespace talvane
