#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace talvane {

// Splits an argument string or a script's first line into words by the rules
// of scanShellWords (shell_word_scanner.h). Fails with "EOF found after escape
// character" or "EOF found when expecting closing quote".
Result<std::vector<std::string>> splitShellWords(std::string_view text);

}  // namespace talvane
