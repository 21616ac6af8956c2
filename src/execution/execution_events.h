#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "execution/execution_records.h"

namespace talvane {

// Where execution events go; may be empty (then nothing is emitted).
using ExecutionEventEmitter = std::function<void(const ExecutionEvent&)>;

inline constexpr std::string_view kTerminalNoticeText =
    "已在系统终端中启动，后续输出请在终端窗口中查看。\n";
inline constexpr std::string_view kStopNoticeText = "正在终止进程\u2026\n";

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
