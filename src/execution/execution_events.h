#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/texts.h"
#include "execution/execution_records.h"

namespace talvane {

// Where execution events go; may be empty (then nothing is emitted).
using ExecutionEventEmitter = std::function<void(const ExecutionEvent&)>;

inline constexpr std::string_view kTerminalNoticeText = texts::kTerminalNotice;
inline constexpr std::string_view kStopNoticeText = texts::kStopNotice;

// The five event forms of a run.
ExecutionEvent startedEvent(std::int64_t entryId, const std::string& entryName,
                            const std::string& startedAt);
ExecutionEvent terminalNoticeEvent(std::int64_t entryId, const std::string& entryName);
// Carries no entry name; the page places it by entryId.
ExecutionEvent stopNoticeEvent(std::int64_t entryId);
ExecutionEvent outputEvent(std::int64_t entryId, const std::string& entryName,
                           const std::string& stream, std::string_view chunk);
ExecutionEvent finishedEvent(const std::string& entryName, const ExecutionResult& result);

}  // namespace talvane
