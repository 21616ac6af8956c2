#pragma once

#include <nlohmann/json.hpp>

#include "execution/execution_records.h"

namespace talvane {

// JSON forms with every key always present, in a fixed order. Texts are made
// valid UTF-8 first (toValidUtf8), so dumping the result never throws.
void to_json(nlohmann::ordered_json& j, const ExecutionEvent& event);
void to_json(nlohmann::ordered_json& j, const ExecutionResult& result);

}  // namespace talvane
