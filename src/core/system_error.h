#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace talvane {

// Every text about a failed system call is made here.

// The system's text for an errno value, first letter in lower case
// ("no such file or directory").
std::string errnoText(int error);

// "<op>: <errno text>", e.g. "pipe: too many open files".
std::string systemErrorText(std::string_view op, int error);

// "<op> <path>: <errno text>", e.g. "stat /x: no such file or directory".
std::string systemErrorText(std::string_view op, std::string_view path, int error);
// The same text as an error: not found for ENOENT and ENOTDIR, else a system error.
Error pathError(std::string_view op, std::string_view path, int error);

// The text of an error code: errnoText for a system (errno) code, the code's
// own message otherwise. For std::system_error thrown by the library.
std::string errorCodeText(const std::error_code& code);

}  // namespace talvane
