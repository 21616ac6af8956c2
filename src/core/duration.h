#pragma once

#include <cstdint>
#include <string>

namespace talvane {

// A run's length as people read it: below a second in whole milliseconds
// ("850 ms"), below a minute in seconds with one decimal ("12.4 秒"), below an
// hour in minutes and whole seconds ("1 分 57 秒"), from an hour on in hours
// and minutes ("2 小时 3 分"). Each step is cut, never rounded up, so that a
// length never reads as the next unit ("60.0 秒"). A negative length reads
// as 0. The page formats the same way (frontend/src/lib/duration.ts); both
// are tested against tests/core/duration_cases.json.
std::string formatDuration(std::int64_t milliseconds);

}  // namespace talvane
