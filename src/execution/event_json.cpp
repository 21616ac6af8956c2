#include "execution/event_json.h"

#include "core/text.h"

namespace talvane {

void to_json(nlohmann::ordered_json& j, const ExecutionEvent& event) {
    j = nlohmann::ordered_json::object();
    j["entryId"] = event.entryId;
    j["entryName"] = toValidUtf8(event.entryName);
    j["kind"] = toValidUtf8(event.kind);
    j["stream"] = toValidUtf8(event.stream);
    j["text"] = toValidUtf8(event.text);
    j["status"] = toValidUtf8(event.status);
    j["error"] = toValidUtf8(event.error);
    j["exitCode"] = event.exitCode;
    j["timestamp"] = toValidUtf8(event.timestamp);
    j["durationMs"] = event.durationMs;
}

void to_json(nlohmann::ordered_json& j, const ExecutionResult& result) {
    j = nlohmann::ordered_json::object();
    j["entryId"] = result.entryId;
    j["status"] = toValidUtf8(result.status);
    j["message"] = toValidUtf8(result.message);
    j["output"] = toValidUtf8(result.output);
    j["error"] = toValidUtf8(result.error);
    j["exitCode"] = result.exitCode;
    j["startedAt"] = toValidUtf8(result.startedAt);
    j["endedAt"] = toValidUtf8(result.endedAt);
    j["durationMs"] = result.durationMs;
}

}  // namespace talvane
