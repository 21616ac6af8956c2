#pragma once

#include <functional>
#include <string_view>

namespace talvane {

// Reads the descriptor to its end (or a read error) and hands over every line
// without its line feed, in order. A last line that has no line feed comes
// with complete == false.
// With stopFd >= 0, reading also ends as soon as stopFd becomes readable
// (a last line without its line feed is then dropped).
void readLines(int fd, const std::function<void(std::string_view line, bool complete)>& onLine,
               int stopFd = -1);

}  // namespace talvane
