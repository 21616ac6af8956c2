#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "execution/execution_records.h"

namespace talvane {

// JSON forms with every key always present, in a fixed order. Texts are made
// valid UTF-8 first (toValidUtf8), so dumping the result never throws.
void to_json(nlohmann::ordered_json& j, const ExecutionEvent& event);
void to_json(nlohmann::ordered_json& j, const ExecutionResult& result);

// The event as compact JSON: the same text as dumping its to_json form, written
// straight into one string. Output events carry a whole read of a child's
// output, so this is the form the service sends.
std::string encodeEventJson(const ExecutionEvent& event);

}  // namespace talvane
