#pragma once

#include <chrono>
#include <string>

namespace talvane {

// UTC time as RFC 3339 text with up to nine fraction digits, trailing zeros
// dropped (no point when the fraction is zero), ending in "Z".
std::string formatTimestamp(std::chrono::system_clock::time_point time);

// The current time in that form.
std::string nowString();

// Local date and time as "YYYY/MM/DD HH:MM:SS".
std::string localDateTime(std::chrono::system_clock::time_point time);

}  // namespace talvane
