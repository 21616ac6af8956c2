#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "execution/execution_records.h"

namespace talvane::testing {

// The event encoded the plain way, through a JSON value: what
// encodeEventJson must write byte for byte.
inline std::string referenceEventJson(const ExecutionEvent& event) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["entryId"] = event.entryId;
    j["entryName"] = toValidUtf8(event.entryName);
    j["kind"] = toValidUtf8(event.kind);
    j["stream"] = toValidUtf8(event.stream);
    j["text"] = toValidUtf8(event.text);
    j["status"] = runStatusText(event.status);
    j["error"] = toValidUtf8(event.error);
    j["exitCode"] = event.exitCode;
    j["timestamp"] = toValidUtf8(event.timestamp);
    j["durationMs"] = event.durationMs;
    j["outputEnd"] = event.outputEnd;
    j["stderrRanges"] = event.stderrRanges;
    return j.dump();
}

}  // namespace talvane::testing
