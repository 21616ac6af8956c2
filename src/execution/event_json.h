#pragma once

#include <string>

#include "execution/execution_records.h"

namespace talvane {

// The event as compact JSON (every key of its field list, in order; texts
// made valid UTF-8), written straight into one string. Output events carry a
// whole read of a child's output, so the event has no other encoder.
std::string encodeEventJson(const ExecutionEvent& event);

}  // namespace talvane
