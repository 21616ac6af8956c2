#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace talvane {

// The system's text for an errno value, first letter in lower case
// ("no such file or directory").
std::string errnoText(int error);

// "<op> <path>: <errno text>", e.g. "stat /x: no such file or directory".
Error pathError(std::string_view op, std::string_view path, int error);

}  // namespace talvane
