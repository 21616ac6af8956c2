/*
 * Builds the events of a run as plain values and sends nothing itself. The builders start from one
 * common base, which fills in the entry, kind and stream with the status Running, and then add
 * what their form carries. Only the finished event takes its status, error, exit code and duration
 * from a result, so that result has to be complete by then.
 */
#include "execution/execution_events.h"

#include "core/clock.h"

namespace talvane {

namespace {

ExecutionEvent baseEvent(std::int64_t entryId, const std::string& entryName, const char* kind,
                         std::string stream) {
    ExecutionEvent event;
    event.entryId = entryId;
    event.entryName = entryName;
    event.kind = kind;
    event.stream = std::move(stream);
    event.status = RunStatus::Running;
    return event;
}

}  // namespace

ExecutionEvent startedEvent(std::int64_t entryId, const std::string& entryName,
                            const std::string& startedAt) {
    ExecutionEvent event = baseEvent(entryId, entryName, "started", "system");
    // The start time already held by the run's result, not a fresh reading, so that both show the
    // same text.
    event.timestamp = startedAt;
    return event;
}

ExecutionEvent terminalNoticeEvent(std::int64_t entryId, const std::string& entryName) {
    ExecutionEvent event = baseEvent(entryId, entryName, "output", "system");
    event.text = kTerminalNoticeText;
    event.timestamp = nowString();
    return event;
}

ExecutionEvent stopNoticeEvent(std::int64_t entryId) {
    ExecutionEvent event = baseEvent(entryId, std::string(), "output", "system");
    event.text = kStopNoticeText;
    event.timestamp = nowString();
    return event;
}

ExecutionEvent outputEvent(std::int64_t entryId, const std::string& entryName,
                           const std::string& stream, std::string_view chunk) {
    ExecutionEvent event = baseEvent(entryId, entryName, "output", stream);
    // Copied out of the view, so the event does not depend on the caller's buffer.
    event.text = chunk;
    event.timestamp = nowString();
    return event;
}

ExecutionEvent finishedEvent(const std::string& entryName, const ExecutionResult& result) {
    ExecutionEvent event = baseEvent(result.entryId, entryName, "finished", "system");
    event.status = result.status;
    event.error = result.error;
    event.exitCode = result.exitCode;
    event.timestamp = result.endedAt;
    event.durationMs = result.durationMs;
    return event;
}

}  // namespace talvane
