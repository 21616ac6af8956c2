#include "catalog/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include "core/clock.h"
#include "core/directories.h"
#include "core/system_error.h"
#include "core/texts.h"
#include "core/unique_fd.h"

namespace talvane {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    icon TEXT NOT NULL DEFAULT 'Folder',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    group_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    icon TEXT NOT NULL DEFAULT 'Terminal',
    script_path TEXT NOT NULL,
    working_directory TEXT NOT NULL DEFAULT '',
    arguments TEXT NOT NULL DEFAULT '',
    show_terminal INTEGER NOT NULL DEFAULT 0,
    parameters TEXT NOT NULL DEFAULT '[]',
    environment TEXT NOT NULL DEFAULT '[]',
    schedule TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0,
    click_count INTEGER NOT NULL DEFAULT 0,
    last_clicked_at TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY(group_id) REFERENCES groups(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_groups_sort ON groups(sort_order, id);
CREATE INDEX IF NOT EXISTS idx_entries_group_sort ON entries(group_id, sort_order, id);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS run_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_id INTEGER NOT NULL,
    entry_name TEXT NOT NULL DEFAULT '',
    started_at TEXT NOT NULL DEFAULT '',
    ended_at TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL,
    exit_code INTEGER NOT NULL DEFAULT -1,
    duration_ms INTEGER NOT NULL DEFAULT 0,
    error TEXT NOT NULL DEFAULT '',
    output TEXT NOT NULL DEFAULT '',
    parameters TEXT NOT NULL DEFAULT '{}',
    origin TEXT NOT NULL DEFAULT 'window',
    FOREIGN KEY(entry_id) REFERENCES entries(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_run_history_entry ON run_history(entry_id, id);
)sql";

constexpr int kBusyTimeoutMs = 5000;

// The data folder is the user's alone: the catalogue holds arguments, which
// often carry tokens.
constexpr mode_t kDataDirMode = 0700;

Error sqliteError(const std::exception& e) {
    return Error(ErrorKind::Storage, e.what());
}

}  // namespace

Result<std::string> defaultDatabasePath() {
    std::string dir;
    const char* env = std::getenv("TALVANE_DATA_DIR");
    if (env != nullptr && *env != '\0') {
        dir = env;
    } else {
        auto config = userConfigDir();
        if (!config) return failWrapped(texts::kConfigDirFailed, config.error());
        dir = *config + "/Talvane";
    }
    if (auto made = makeDirectories(dir, kDataDirMode); !made) {
        return failWrapped(texts::kDataDirFailed, made.error());
    }
    // One folder has one name: everything named after it (the application
    // id, the timer units, the run locks, the keyring items) follows from
    // this path, whichever link or spelling led to it.
    const std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(dir.c_str(), nullptr),
                                                                &std::free);
    if (!canonical) return failWrapped(texts::kDataDirFailed, pathError("realpath", dir, errno));
    dir = canonical.get();
    return dir + "/talvane.db";
}

Status ensureColumn(SQLite::Database& db, const std::string& table, const std::string& column,
                    const std::string& definition) {
    bool found = false;
    std::optional<SQLite::Statement> query;
    try {
        query.emplace(db, "PRAGMA table_info(" + table + ")");
    } catch (const std::exception& e) {
        return failWrapped(texts::kCheckColumnsFailed, sqliteError(e));
    }
    try {
        while (query->executeStep()) {
            if (query->getColumn(1).getString() == column) found = true;
        }
    } catch (const std::exception& e) {
        return failWrapped(texts::kReadColumnsFailed, sqliteError(e));
    }
    query.reset();
    if (found) return ok();
    try {
        db.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition);
    } catch (const std::exception& e) {
        return failWrapped(fmt::format(texts::kUpgradeColumnFailed, column), sqliteError(e));
    }
    return ok();
}

namespace {

// The schema, the added columns and indexes, and the default groups of an
// empty catalogue; run inside migrateDatabase's transaction.
Status migrateSchema(SQLite::Database& db) {
    try {
        db.exec(kSchema);
    } catch (const std::exception& e) {
        return failWrapped(texts::kCreateTablesFailed, sqliteError(e));
    }
    if (auto s = ensureColumn(db, "groups", "icon", "TEXT NOT NULL DEFAULT 'Folder'"); !s) return s;
    if (auto s = ensureColumn(db, "entries", "click_count", "INTEGER NOT NULL DEFAULT 0"); !s) {
        return s;
    }
    if (auto s = ensureColumn(db, "entries", "last_clicked_at", "TEXT NOT NULL DEFAULT ''"); !s) {
        return s;
    }
    // Entry input: JSON lists of the entry's parameters and environment
    // variables, and the values each run was given.
    for (const char* column : {"parameters", "environment"}) {
        if (auto s = ensureColumn(db, "entries", column, "TEXT NOT NULL DEFAULT '[]'"); !s)
            return s;
    }
    // A systemd calendar expression per entry ("" for none).
    if (auto s = ensureColumn(db, "entries", "schedule", "TEXT NOT NULL DEFAULT ''"); !s) return s;
    if (auto s = ensureColumn(db, "run_history", "parameters", "TEXT NOT NULL DEFAULT '{}'"); !s) {
        return s;
    }
    // Who started each run; runs recorded before it was kept were the window's.
    if (auto s = ensureColumn(db, "run_history", "origin", "TEXT NOT NULL DEFAULT 'window'"); !s) {
        return s;
    }
    try {
        db.exec(
            "CREATE INDEX IF NOT EXISTS idx_entries_click_count ON entries(click_count DESC, "
            "last_clicked_at DESC, id)");
    } catch (const std::exception& e) {
        return failWrapped(texts::kCreateClickIndexFailed, sqliteError(e));
    }
    std::int64_t count = 0;
    try {
        SQLite::Statement query(db, "SELECT COUNT(*) FROM groups");
        if (query.executeStep()) count = query.getColumn(0).getInt64();
    } catch (const std::exception& e) {
        return failWrapped(texts::kCheckSeedFailed, sqliteError(e));
    }
    if (count != 0) return ok();
    const std::string now = nowString();
    try {
        SQLite::Statement insert(
            db, "INSERT INTO groups(name, sort_order, created_at, updated_at) VALUES(?, ?, ?, ?)");
        for (int i = 0; i < 3; ++i) {
            insert.reset();
            insert.bind(1, std::string(texts::kDefaultGroups[i]));
            insert.bind(2, i);
            insert.bind(3, now);
            insert.bind(4, now);
            insert.exec();
        }
    } catch (const std::exception& e) {
        return failWrapped(texts::kCreateDefaultGroupsFailed, sqliteError(e));
    }
    return ok();
}

// Runs a statement that SQLite may refuse with SQLITE_BUSY without waiting
// for the busy timeout: two connections that both switch a new file to WAL
// at once deadlock on the lock upgrade, and one is told "database is locked"
// at once. Retried until the busy timeout has passed.
void execRetryingWhileBusy(SQLite::Database& db, const char* sql) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        try {
            db.exec(sql);
            return;
        } catch (const SQLite::Exception& e) {
            if ((e.getErrorCode() & 0xff) != SQLITE_BUSY ||
                std::chrono::steady_clock::now() >= until) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Makes the database file (when missing) readable by its owner only, and
// takes group and other rights away from an existing one and its -wal and
// -shm companions (SQLite creates those with the database file's mode).
// The companions also take the database file's owner rights: a start on a
// read-only catalogue leaves them read-only, and making the catalogue
// writable again must be enough to write to it.
// Failures are left to SQLite's open, which reports them in its words.
void restrictDatabaseFiles(const std::string& path) {
    // Created (or opened) only to exist with the right mode; closed at once.
    (void)UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat database {};
    const bool databaseKnown = ::stat(path.c_str(), &database) == 0 && S_ISREG(database.st_mode);
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_uid != ::geteuid()) continue;
        mode_t mode = st.st_mode & 07700;
        if (file != path && databaseKnown && database.st_uid == st.st_uid) {
            mode = (mode & ~S_IRWXU) | (database.st_mode & (S_IRUSR | S_IWUSR));
        }
        if (mode != (st.st_mode & 07777)) ::chmod(file.c_str(), mode);
    }
}

}  // namespace

Status migrateDatabase(SQLite::Database& db) {
    // One immediate transaction: a second instance starting on the same
    // folder waits (busy timeout) and then finds the schema and the seed in
    // place, instead of seeding twice or failing on a half-made schema.
    std::optional<SQLite::Transaction> tx;
    try {
        tx.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
    } catch (const std::exception& e) {
        return failWrapped(texts::kInitDatabaseFailed, sqliteError(e));
    }
    if (auto s = migrateSchema(db); !s) return s;  // rolls back
    try {
        tx->commit();
    } catch (const std::exception& e) {
        return failWrapped(texts::kCommitDefaultGroupsFailed, sqliteError(e));
    }
    return ok();
}

Result<std::unique_ptr<SQLite::Database>> openDatabase(const std::string& path) {
    std::unique_ptr<SQLite::Database> db;
    // Opening the file is where an unopenable path or folder shows; it is
    // reported together with the connection settings.
    restrictDatabaseFiles(path);
    try {
        // The busy timeout is set on opening, before any statement: a second
        // instance on the same file then waits instead of failing at once.
        db = std::make_unique<SQLite::Database>(
            path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX,
            kBusyTimeoutMs);
    } catch (const std::exception& e) {
        return failWrapped(texts::kInitDatabaseFailed, sqliteError(e));
    }
    try {
        db->exec("PRAGMA foreign_keys = ON");
        // What a write removes or overwrites is zeroed, not left in free
        // space: a value that leaves the catalogue (for the keyring) must
        // not stay in the file.
        db->exec("PRAGMA secure_delete = ON");
        execRetryingWhileBusy(*db, "PRAGMA journal_mode = WAL");
    } catch (const std::exception& e) {
        return failWrapped(texts::kInitDatabaseFailed, sqliteError(e));
    }
    if (auto migrated = migrateDatabase(*db); !migrated) return fail(migrated.error());
    return db;
}

}  // namespace talvane
