#include "execution/event_json.h"

#include <charconv>
#include <cstdint>

#include "core/json_text.h"
#include "core/text.h"

namespace talvane {

void to_json(nlohmann::ordered_json& j, const ExecutionResult& result) {
    j = nlohmann::ordered_json::object();
    j["entryId"] = result.entryId;
    j["status"] = runStatusText(result.status);
    j["message"] = toValidUtf8(result.message);
    j["output"] = toValidUtf8(result.output);
    j["error"] = toValidUtf8(result.error);
    j["exitCode"] = result.exitCode;
    j["startedAt"] = toValidUtf8(result.startedAt);
    j["endedAt"] = toValidUtf8(result.endedAt);
    j["durationMs"] = result.durationMs;
}

namespace {

void appendField(std::string& out, std::string_view key, std::string_view text) {
    out.append(key);
    appendJsonString(out, text);
}

void appendField(std::string& out, std::string_view key, std::int64_t number) {
    out.append(key);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

}  // namespace

std::string encodeEventJson(const ExecutionEvent& event) {
    std::string out;
    out.reserve(event.text.size() + event.entryName.size() + event.error.size() + 192);
    appendField(out, "{\"entryId\":", event.entryId);
    appendField(out, ",\"entryName\":", event.entryName);
    appendField(out, ",\"kind\":", event.kind);
    appendField(out, ",\"stream\":", event.stream);
    appendField(out, ",\"text\":", event.text);
    appendField(out, ",\"status\":", runStatusText(event.status));
    appendField(out, ",\"error\":", event.error);
    appendField(out, ",\"exitCode\":", event.exitCode);
    appendField(out, ",\"timestamp\":", event.timestamp);
    appendField(out, ",\"durationMs\":", event.durationMs);
    out.push_back('}');
    return out;
}

}  // namespace talvane
