/*
 * Hands execution events to the shared JSON writer and writes an entry id as a bare number.
 */
#include "execution/event_json.h"

#include <charconv>

#include "core/json_text.h"

namespace talvane {

std::string encodeEventJson(const ExecutionEvent& event) {
    return toJson(event);
}

void appendEventJson(std::string& out, const ExecutionEvent& event) {
    out.reserve(out.size() + event.text.size() + event.entryName.size() + event.error.size() + 192);
    appendJsonValue(out, event);
}

std::size_t eventJsonSize(const ExecutionEvent& event) {
    return jsonSize(event);
}

std::string encodeOpenLogJson(std::int64_t entryId) {
    // The longest 64-bit value takes 20 characters, sign included, so the conversion cannot run
    // out of room.
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, entryId).ptr);
}

}  // namespace talvane
