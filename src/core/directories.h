#pragma once

#include <sys/types.h>
#include <string>

#include "core/result.h"

namespace talvane {

// Creates dir and its missing parents with the given mode. A folder that
// exists keeps its mode; one that another creator made meanwhile counts as
// made. A path part that is not a folder fails with ENOTDIR.
Status makeDirectories(const std::string& dir, mode_t mode);

}  // namespace talvane
