#pragma once

#include <sys/types.h>
#include <string>

#include "core/result.h"

namespace talvane {

// Creates dir and its missing parents with the given mode. A folder that
// exists keeps its mode; one that another creator made meanwhile counts as
// made. A path part that is not a folder fails with ENOTDIR.
Status makeDirectories(const std::string& dir, mode_t mode);

// The user's configuration folder: $XDG_CONFIG_HOME (which must be absolute),
// else $HOME/.config.
Result<std::string> userConfigDir();

// True when dataDir is the data folder used without TALVANE_DATA_DIR
// ("Talvane" in the user's configuration folder): the same folder, however
// its path is written.
bool isUserDataFolder(const std::string& dataDir);

}  // namespace talvane
