#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "catalog/records.h"
#include "core/fields.h"

namespace talvane {

// The answer of one ExecuteEntry call.
struct ExecutionResult {
    std::int64_t entryId = 0;
    RunStatus status = RunStatus::Failed;  // Success, Failed, Stopped or Skipped
    // One of the executor's fixed texts; the cause of a failure goes into error.
    std::string message;
    // The trimmed tail of stdout and stderr together; stays empty for a Terminal run.
    std::string output;
    std::string error;
    // Stays -1 when nothing was started, when a signal ended the process, and when a stopped run
    // exited cleanly.
    int exitCode = -1;
    std::string startedAt;
    std::string endedAt;
    std::int64_t durationMs = 0;
    // The signal that ended the run's process (exitCode is then -1); 0 when
    // it exited or never started. Not on the wire.
    int signal = 0;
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
    // A run's output ("output" from stdout or stderr): where the text ends in
    // the run's whole output, in UTF-16 code units (LiveOutput); a page that
    // took a live run's output up to some position skips what it holds. 0 for
    // every other event.
    std::int64_t outputEnd = 0;
    // Where the text came on standard error when the shell's event queue
    // merged reads of both streams into this one output event: ranges
    // [start, end) of UTF-16 code units of `text` (what the page counts), as
    // one flat list start, end, start, end…, ascending. Empty on every other
    // event: `stream` is then the stream of the whole text.
    std::vector<std::int64_t> stderrRanges;
};

// A background run in progress, as a page that comes (back) meanwhile takes
// it up (GetLiveRuns).
struct LiveRun {
    std::int64_t entryId = 0;
    std::string entryName;
    std::string startedAt;  // as its started event had it
    // Its latest output (LiveOutput), and the position where that ends: its
    // output events up to there are in it.
    std::string output;
    std::int64_t outputEnd = 0;
    bool stopping = false;   // asked to stop, not ended yet
    bool elsewhere = false;  // another process runs it; its output stays there
};

// A member reaches the wire only by being listed here. The quoted names are the keys, so changing
// one changes the format for every reader.
template <>
struct RecordFields<ExecutionResult> {
    static constexpr auto list = std::tuple{field("entryId", &ExecutionResult::entryId),
                                            field("status", &ExecutionResult::status),
                                            field("message", &ExecutionResult::message),
                                            field("output", &ExecutionResult::output),
                                            field("error", &ExecutionResult::error),
                                            field("exitCode", &ExecutionResult::exitCode),
                                            field("startedAt", &ExecutionResult::startedAt),
                                            field("endedAt", &ExecutionResult::endedAt),
                                            field("durationMs", &ExecutionResult::durationMs)};
};

template <>
struct RecordFields<ExecutionEvent> {
    static constexpr auto list = std::tuple{field("entryId", &ExecutionEvent::entryId),
                                            field("entryName", &ExecutionEvent::entryName),
                                            field("kind", &ExecutionEvent::kind),
                                            field("stream", &ExecutionEvent::stream),
                                            field("text", &ExecutionEvent::text),
                                            field("status", &ExecutionEvent::status),
                                            field("error", &ExecutionEvent::error),
                                            field("exitCode", &ExecutionEvent::exitCode),
                                            field("timestamp", &ExecutionEvent::timestamp),
                                            field("durationMs", &ExecutionEvent::durationMs),
                                            field("outputEnd", &ExecutionEvent::outputEnd),
                                            field("stderrRanges", &ExecutionEvent::stderrRanges)};
};

template <>
struct RecordFields<LiveRun> {
    static constexpr auto list =
        std::tuple{field("entryId", &LiveRun::entryId),     field("entryName", &LiveRun::entryName),
                   field("startedAt", &LiveRun::startedAt), field("output", &LiveRun::output),
                   field("outputEnd", &LiveRun::outputEnd), field("stopping", &LiveRun::stopping),
                   field("elsewhere", &LiveRun::elsewhere)};
};

inline constexpr const char* kExecutionLogEvent = "execution:log";
inline constexpr const char* kExecutionOpenLogEvent = "execution:open-log";

}  // namespace talvane
