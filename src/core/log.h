#pragma once

#include <string>
#include <string_view>

namespace talvane {

// "YYYY/MM/DD HH:MM:SS " + message + "\n", local time.
std::string logLine(std::string_view message);

// Writes one log line to standard error in a single write.
void logError(std::string_view message);

}  // namespace talvane
