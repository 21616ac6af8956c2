#include "catalog/database_backup.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "core/file_text.h"
#include "core/texts.h"

namespace talvane {

namespace {

// How long the copy waits for a lock another connection holds, in all.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockRetry = std::chrono::milliseconds(20);

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::unexpected<Error> targetExists(const std::string& target) {
    return fail(ErrorKind::Invalid, fmt::format(texts::kBackupTargetExists, target));
}

// Copies every page of source into the empty database file at copyPath in
// one step (one read transaction of the source), then checks the copy.
Status copyPages(const std::string& source, const std::string& copyPath) {
    // Read and write, though it only reads: the last connection to close
    // removes the journal's side files, which a read-only one would leave.
    // Never created: a missing catalogue is a failure.
    SQLite::Database from(source, SQLite::OPEN_READWRITE);
    from.setBusyTimeout(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kLockWait).count()));
    {
        SQLite::Database to(copyPath, SQLite::OPEN_READWRITE);
        SQLite::Backup backup(to, "main", from, "main");
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        for (;;) {
            const int step = backup.executeStep(-1);
            if (step == SQLITE_DONE) break;
            if ((step == SQLITE_BUSY || step == SQLITE_LOCKED) &&
                std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(kLockRetry);
                continue;
            }
            return fail(ErrorKind::Storage, sqlite3_errstr(step));
        }
        // The pages carry the source's journal mode (WAL): a copy in the
        // rollback mode is one file, opened read-only without side files.
        to.exec("PRAGMA journal_mode=DELETE");
    }
    // Opened again, as whoever restores it will open it.
    SQLite::Database copy(copyPath, SQLite::OPEN_READONLY);
    SQLite::Statement check(copy, "PRAGMA integrity_check");
    std::string verdict;
    while (check.executeStep()) {
        if (!verdict.empty()) verdict += "; ";
        verdict += check.getColumn(0).getString();
    }
    if (verdict != "ok")
        return fail(ErrorKind::Storage, std::string(texts::kBackupDamaged) + verdict);
    return ok();
}

}  // namespace

Status backupDatabase(const std::string& source, const std::string& target, bool replace) {
    // Told before the copy is made; checked again, in one step with the
    // naming, once it is.
    if (!replace && exists(target)) return targetExists(target);
    auto copy = TempFile::createBeside(target);
    if (!copy) return failWrapped(texts::kBackupFailed, copy.error());
    if (auto closed = copy->syncAndClose(); !closed)
        return failWrapped(texts::kBackupFailed, closed.error());
    try {
        if (auto copied = copyPages(source, copy->path()); !copied) {
            return copied.error().message.starts_with(texts::kBackupDamaged)
                       ? copied
                       : failWrapped(texts::kBackupFailed, copied.error());
        }
    } catch (const std::exception& e) {
        return fail(ErrorKind::Storage, std::string(texts::kBackupFailed) + e.what());
    }
    // SQLite synced the copy's pages when the backup committed.
    const Status named = replace ? copy->replace(target) : copy->publishNew(target);
    if (!named) {
        if (named.error().kind == ErrorKind::Invalid) return targetExists(target);
        return failWrapped(texts::kBackupFailed, named.error());
    }
    return ok();
}

}  // namespace talvane
