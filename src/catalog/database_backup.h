#pragma once

#include <string>

#include "core/result.h"

namespace talvane {

// Copies the catalogue's database file at source to target with SQLite's
// online backup, while other connections (the window, a run) may read and
// write it: the copy is the database as one committed transaction left it,
// with no journal of its own. The copy is written beside target, checked
// with PRAGMA integrity_check and only then given target's name: target is
// never a part of a copy. An existing target is refused (Invalid, its text
// kBackupTargetExists) unless replace is true. Nothing in the source is
// changed; a missing source is not created.
Status backupDatabase(const std::string& source, const std::string& target, bool replace);

}  // namespace talvane
