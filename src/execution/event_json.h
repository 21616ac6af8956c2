#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "execution/execution_records.h"

namespace talvane {

// The event as compact JSON (every key of its field list, in order; texts
// made valid UTF-8), written straight into one string. Output events carry a
// whole read of a child's output, so the event has no other encoder: the
// window's event queue and the headless driver both write it with these.
std::string encodeEventJson(const ExecutionEvent& event);
void appendEventJson(std::string& out, const ExecutionEvent& event);
// The length of encodeEventJson(event), found without writing it.
std::size_t eventJsonSize(const ExecutionEvent& event);

// The data of kExecutionOpenLogEvent: the entry id, a JSON number.
std::string encodeOpenLogJson(std::int64_t entryId);

}  // namespace talvane
