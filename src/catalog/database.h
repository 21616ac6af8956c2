#pragma once

#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

#include "core/result.h"

namespace talvane {

// The data folder: $TALVANE_DATA_DIR when set and not empty, else
// "Talvane" in the user's configuration folder. Created with its parents
// (mode 0700) when missing, then made canonical (realpath: absolute, no
// symbolic link, no "." or ".."), so that every spelling of one folder
// gives the same path. Answers the path of "talvane.db" in it.
Result<std::string> defaultDatabasePath();

// Opens the database, applies the connection settings and migrates it.
Result<std::unique_ptr<SQLite::Database>> openDatabase(const std::string& path);

// Creates or upgrades the schema and seeds the default groups into an empty
// catalogue. Idempotent.
Status migrateDatabase(SQLite::Database& db);

// Adds table.column with the given definition when the table lacks it.
// Table and column names come only from the fixed schema, never from input.
Status ensureColumn(SQLite::Database& db, const std::string& table, const std::string& column,
                    const std::string& definition);

}  // namespace talvane
