#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talvane {

// Lexical path cleaning: repeated separators collapsed, "." elements removed,
// ".." resolved against the element before it ("" gives ".").
std::string cleanPath(std::string_view path);

// The non-empty parts joined with "/" and cleaned ("" when both are empty).
std::string joinPath(std::string_view a, std::string_view b);

// Everything before the last element, cleaned ("a.sh" gives ".").
std::string dirName(std::string_view path);

// The path made absolute against the current directory, cleaned.
Result<std::string> absolutePath(std::string_view path);

// From the last "." of the last element to the end; empty without one.
std::string fileExtension(std::string_view path);

// The outcome of looking a path up (following symbolic links).
struct PathLookup {
    enum class Kind { Exists, Missing, Failed };
    Kind kind = Kind::Missing;
    bool isDirectory = false;
    std::string failure;  // for Failed: "stat <path>: <reason>"
};
PathLookup lookUpPath(const std::string& path);

// The failure text of a lookup that did not find the path, as for Failed.
std::string statFailureText(const std::string& path, int err);

// Searches a program: a name with a slash is checked as a file (relative to
// the current directory); a bare name is searched in the directories of this
// process's PATH (relative directories skipped). The match must be an
// executable file that is not a directory. No match: nothing.
std::optional<std::string> lookPath(const std::string& name);

// Searches a bare name in the given colon-separated directories, as lookPath
// does in PATH. A name with a slash is never found here.
std::optional<std::string> lookPathIn(const std::string& name, std::string_view dirs);

// `exec: "name": executable file not found in $PATH`.
std::string notFoundInPathText(std::string_view name);

}  // namespace talvane
