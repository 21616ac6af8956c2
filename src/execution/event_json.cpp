#include "execution/event_json.h"

#include <charconv>
#include <cstdint>
#include <string_view>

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

// The keys in their order, each with what comes before it.
constexpr std::string_view kEntryId = "{\"entryId\":";
constexpr std::string_view kEntryName = ",\"entryName\":";
constexpr std::string_view kKind = ",\"kind\":";
constexpr std::string_view kStream = ",\"stream\":";
constexpr std::string_view kText = ",\"text\":";
constexpr std::string_view kStatus = ",\"status\":";
constexpr std::string_view kError = ",\"error\":";
constexpr std::string_view kExitCode = ",\"exitCode\":";
constexpr std::string_view kTimestamp = ",\"timestamp\":";
constexpr std::string_view kDurationMs = ",\"durationMs\":";
constexpr std::size_t kKeyBytes = kEntryId.size() + kEntryName.size() + kKind.size() +
                                  kStream.size() + kText.size() + kStatus.size() + kError.size() +
                                  kExitCode.size() + kTimestamp.size() + kDurationMs.size() +
                                  1;  // the closing brace

struct Digits {
    char text[24];
    std::size_t size;
};
Digits digitsOf(std::int64_t number) {
    Digits digits;
    digits.size = static_cast<std::size_t>(
        std::to_chars(digits.text, digits.text + sizeof digits.text, number).ptr - digits.text);
    return digits;
}

void appendField(std::string& out, std::string_view key, std::string_view text) {
    out.append(key);
    appendJsonString(out, text);
}

void appendField(std::string& out, std::string_view key, std::int64_t number) {
    out.append(key);
    const Digits digits = digitsOf(number);
    out.append(digits.text, digits.size);
}

}  // namespace

std::string encodeEventJson(const ExecutionEvent& event) {
    std::string out;
    appendEventJson(out, event);
    return out;
}

void appendEventJson(std::string& out, const ExecutionEvent& event) {
    out.reserve(out.size() + event.text.size() + event.entryName.size() + event.error.size() + 192);
    appendField(out, kEntryId, event.entryId);
    appendField(out, kEntryName, event.entryName);
    appendField(out, kKind, event.kind);
    appendField(out, kStream, event.stream);
    appendField(out, kText, event.text);
    appendField(out, kStatus, runStatusText(event.status));
    appendField(out, kError, event.error);
    appendField(out, kExitCode, event.exitCode);
    appendField(out, kTimestamp, event.timestamp);
    appendField(out, kDurationMs, event.durationMs);
    out.push_back('}');
}

std::size_t eventJsonSize(const ExecutionEvent& event) {
    std::size_t size = kKeyBytes;
    for (const std::string_view text :
         {std::string_view(event.entryName), std::string_view(event.kind),
          std::string_view(event.stream), std::string_view(event.text), runStatusText(event.status),
          std::string_view(event.error), std::string_view(event.timestamp)}) {
        size += measureJsonString(text).bytes;
    }
    for (const std::int64_t number :
         {event.entryId, std::int64_t{event.exitCode}, event.durationMs})
        size += digitsOf(number).size;
    return size;
}

std::string encodeOpenLogJson(std::int64_t entryId) {
    const Digits digits = digitsOf(entryId);
    return std::string(digits.text, digits.size);
}

}  // namespace talvane
