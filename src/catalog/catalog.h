#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "catalog/records.h"
#include "core/result.h"

namespace talvane {

// True for a name of letters, digits and underscores that does not start
// with a digit ([A-Za-z_][A-Za-z0-9_]*).
bool isIdentifier(std::string_view name);

// Checks an entry's parameters and environment variables and puts them in
// their stored form (names and labels trimmed, a choice's options only on a
// choice, no default for a secret); fails with the first fault's text.
Status validateEntryLists(std::vector<Parameter>& parameters,
                          std::vector<EnvironmentVariable>& environment);

// Receives the rows of the state as the catalogue reads them: every group,
// then every entry, then every setting, each in the state's order. A record
// passed is reused for the next row; it is valid during the call only. The
// calls run under the catalogue's lock: they must not call the catalogue.
class StateVisitor {
public:
    virtual ~StateVisitor() = default;
    virtual void group(const Group& group) = 0;
    virtual void entry(const Entry& entry) = 0;
    virtual void setting(const Setting& setting) = 0;
};

// One group of a catalogue being imported, with its entries in order (their
// groupId is not read).
struct ImportGroup {
    GroupInput group;
    std::vector<EntryInput> entries;
};

// Where one imported group went: the group of that name that was there (the
// first in order), or a new one; and the entries added to it, in order.
struct ImportedGroup {
    Group group;
    bool created = false;
    std::vector<Entry> entries;
};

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
    // The state row by row, without holding it all at once (see StateVisitor).
    Status visitState(StateVisitor& visitor);

    Result<Group> createGroup(const GroupInput& input);
    Result<Group> updateGroup(std::int64_t id, const GroupInput& input);
    Status deleteGroup(std::int64_t id);

    // The input as createEntry and updateEntry would store it, or the first
    // fault they would report; nothing is written.
    Result<EntryInput> validateEntryInput(const EntryInput& input);
    Result<Entry> createEntry(const EntryInput& input);
    Result<Entry> updateEntry(std::int64_t id, const EntryInput& input);
    Status deleteEntry(std::int64_t id);
    Result<Entry> moveEntry(std::int64_t id, std::int64_t groupId);
    // A copy of the entry right after it in its group, named as
    // texts::kDuplicateName gives: every field but the values of its secret
    // variables (their names stay, without a value), its click count and its
    // times. The entries after it move down a place where they must.
    Result<Entry> duplicateEntry(std::int64_t id);
    Result<Entry> getEntry(std::int64_t id);
    // Raises the click count and sets the last-click time; updated_at stays.
    Status recordEntryClick(std::int64_t id, const std::string& timestamp);

    // Adds the groups and their entries in one transaction, never changing
    // what is there: a group whose name (trimmed) an existing group has goes
    // into that group, its entries after the group's own; any other is a new
    // group after the others. Every entry is checked as createEntry checks
    // it. The first fault (its text after kImportedGroupAt or
    // kImportedEntryAt) leaves the catalogue as it was.
    Result<std::vector<ImportedGroup>> importGroups(const std::vector<ImportGroup>& groups);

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
    // The highest id of a record in the run history, 0 when it has none.
    // Ids rise and are never reused (AUTOINCREMENT), and writers commit one
    // after the other, so no record with a lower id appears later.
    Result<std::int64_t> lastRunRecordId();
    // The records other connections added (the runs of other processes) with
    // an id above afterId, oldest first, at most limit, and the highest id
    // looked at (afterId when there was none): the next call's afterId.
    // Records this catalogue added itself are left out. Calls ask with a
    // rising afterId: the ids of its own records up to it are forgotten.
    struct OthersRunRecords {
        std::vector<RunRecord> records;
        std::int64_t lastId = 0;
    };
    Result<OthersRunRecords> runRecordsOfOthersAfter(std::int64_t afterId, std::int64_t limit);
    // Each entry's newest record that is not a skipped run, by entry id;
    // entries without one are left out. One index search per entry.
    Result<std::vector<LastRun>> lastRuns();
    // The statement lastRuns runs (for tests of its query plan).
    static const std::string& lastRunsQuery();

    // Copies every page the journal (-wal) holds into the database file and
    // empties the journal, so that what was overwritten is in neither; fails
    // ("database is locked") while another connection's read keeps it.
    Status checkpoint();

    // Closes the connection; later operations fail with "database is closed".
    Status close();

private:
    // Every public operation but close runs its body through one of these:
    // mutex_ is held, the database must be open (reading) or open and still
    // where it was opened (writing), and a library exception becomes an Error
    // with its own text.
    template <typename Body>
    auto reading(Body&& body) -> decltype(body());
    template <typename Body>
    auto writing(Body&& body) -> decltype(body());

    // The statement for sql, prepared on first use and kept until close.
    // The caller holds mutex_ and resets it after use (StatementUse).
    SQLite::Statement& statementLocked(const std::string& sql);

    Status requireGroupLocked(std::int64_t id);
    Result<Entry> getEntryLocked(std::int64_t id);
    Result<EntryInput> validateEntryInputLocked(const EntryInput& input);
    // The position after a group's last entry. The caller holds a write
    // transaction until the position is written, so no other connection
    // takes it meanwhile.
    std::int64_t nextEntryPositionLocked(std::int64_t groupId);
    // The insert of createGroup (group.name and group.icon normalised) and of
    // createEntry (the input as validateEntryInputLocked answered it).
    Group insertGroupLocked(Group group);
    Entry insertEntryLocked(const EntryInput& valid);
    Status checkOpenLocked() const;
    // checkOpenLocked, and the database file is still where it was opened.
    Status checkWritableLocked() const;

    // Guards db_, statements_, every statement run on them and ownRunIds_.
    std::mutex mutex_;
    // The ids of the run records added through this catalogue (see
    // runRecordsOfOthersAfter).
    std::set<std::int64_t> ownRunIds_;
    std::unique_ptr<SQLite::Database> db_;
    // Prepared statements by their SQL; declared after db_ so that they are
    // finalised before the connection closes.
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
};

}  // namespace talvane
