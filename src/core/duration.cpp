#include "core/duration.h"

#include <fmt/format.h>

#include "core/texts.h"

namespace talvane {

std::string formatDuration(std::int64_t milliseconds) {
    const std::int64_t ms = milliseconds < 0 ? 0 : milliseconds;
    if (ms < 1000) return fmt::format(texts::kDurationMilliseconds, ms);
    if (ms < 60'000) return fmt::format(texts::kDurationSeconds, ms / 1000, ms % 1000 / 100);
    if (ms < 3'600'000) {
        const std::int64_t seconds = ms / 1000;
        return fmt::format(texts::kDurationMinutes, seconds / 60, seconds % 60);
    }
    const std::int64_t minutes = ms / 60'000;
    return fmt::format(texts::kDurationHours, minutes / 60, minutes % 60);
}

}  // namespace talvane
