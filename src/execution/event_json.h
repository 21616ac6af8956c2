#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "execution/execution_records.h"

namespace talvane {

// The result's JSON form with every key always present, in a fixed order.
// Texts are made valid UTF-8 first (toValidUtf8), so dumping it never throws.
void to_json(nlohmann::ordered_json& j, const ExecutionResult& result);

// The event as compact JSON (every key present, in a fixed order; texts made
// valid UTF-8), written straight into one string. Output events carry a whole
// read of a child's output, so the event has no other encoder.
std::string encodeEventJson(const ExecutionEvent& event);

}  // namespace talvane
