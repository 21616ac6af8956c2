#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "catalog/records.h"
#include "core/result.h"

namespace talvane {

// The catalogue: groups and entries in one SQLite database, behind one
// connection. Every operation holds `mutex_` for its whole length, so
// statements, open result sets and transactions never interleave. All
// methods are safe to call from any thread.
class Catalog {
public:
    explicit Catalog(std::unique_ptr<SQLite::Database> db);
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // Opens (and migrates) the database at path.
    static Result<std::unique_ptr<Catalog>> open(const std::string& path);

    Result<AppState> getState();

    Result<Group> createGroup(const GroupInput& input);
    Result<Group> updateGroup(std::int64_t id, const GroupInput& input);
    Status deleteGroup(std::int64_t id);

    Result<Entry> createEntry(const EntryInput& input);
    Result<Entry> updateEntry(std::int64_t id, const EntryInput& input);
    Status deleteEntry(std::int64_t id);
    Result<Entry> moveEntry(std::int64_t id, std::int64_t groupId);
    Result<Entry> getEntry(std::int64_t id);
    // Raises the click count and sets the last-click time; updated_at stays.
    Status recordEntryClick(std::int64_t id, const std::string& timestamp);

    Status reorderGroups(const std::vector<std::int64_t>& ids);
    Status reorderEntries(std::int64_t groupId, const std::vector<std::int64_t>& ids);
    // kind: "groups" or "entries"; groupId counts only for "entries".
    Status reorder(std::string_view kind, std::int64_t groupId,
                   const std::vector<std::int64_t>& ids);

    // Run history. At most kRunHistoryPerEntry records are kept per entry;
    // adding one drops the oldest beyond that in the same transaction.
    static constexpr std::int64_t kRunHistoryPerEntry = 100;
    static constexpr std::int64_t kRunHistoryDefaultLimit = 20;
    Status addRunRecord(const RunRecord& record);
    // An entry's records, newest first, at most limit (1 to 100; 0 or less
    // means 20, more means 100). An unknown entry fails with "入口不存在".
    Result<std::vector<RunRecord>> runHistory(std::int64_t entryId, std::int64_t limit);
    // Removes an entry's records; entryId 0 removes every record.
    Status clearRunHistory(std::int64_t entryId);

    // Closes the connection; later operations fail with "database is closed".
    Status close();

private:
    Status requireGroupLocked(std::int64_t id);
    Result<Entry> getEntryLocked(std::int64_t id);
    Result<EntryInput> validateEntryInputLocked(const EntryInput& input);
    Result<std::int64_t> nextEntryPositionLocked(std::int64_t groupId);
    Status checkOpenLocked() const;
    // checkOpenLocked, and the database file is still where it was opened.
    Status checkWritableLocked() const;

    std::mutex mutex_;  // guards db_ and every statement run on it
    std::unique_ptr<SQLite::Database> db_;
};

}  // namespace talvane
