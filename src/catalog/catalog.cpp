/*
 * Keeps groups, entries, settings and run history in one SQLite connection and turns rows into
 * records and back. Operations hand their work to reading() or writing(), which hold the mutex for
 * its whole length, check the connection and turn exceptions into storage errors; the helpers
 * named ...Locked count on that lock being held. The SQL texts, the binding of parameters and the
 * reading of cells walk the same field tables, so their column orders agree. Prepared statements
 * are kept by their SQL text and reset after each use. A position and the row that takes it are
 * settled inside one immediate transaction, and after close() these operations fail.
 */
#include "catalog/catalog.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <unordered_set>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "catalog/database.h"
#include "core/clock.h"
#include "core/json_text.h"
#include "core/text.h"
#include "core/texts.h"

namespace talvane {

namespace {

// Answers an owned copy, so the result can be assigned back to the very text it was made from, as
// validateEntryLists does with names and labels.
std::string trimmed(const std::string& text) {
    return std::string(trimSpace(text));
}

// Runs body, turning a library exception into a storage Error with its own text.
template <typename Body>
auto guarded(Body&& body) -> decltype(body()) {
    try {
        // A failure that body answers passes through unchanged; only exceptions become storage
        // errors. A transaction object inside body is destroyed on the way out, so its changes are
        // rolled back before the error is answered.
        return body();
    } catch (const std::exception& e) {
        return fail(ErrorKind::Storage, e.what());
    }
}

// ---- tables ----

// A value stored as JSON text (a list of records or texts, a TextMap).
template <typename T>
constexpr bool kStoredAsJson = json_detail::IsVector<T>::value || TextMap<T>;

// Reads what toJson wrote into value. The column is this program's own
// writing: what does not fit (a missing key, another type) keeps the
// default, and text that is not JSON reads as empty.
template <typename T>
void readJsonValue(const nlohmann::json& j, T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (j.is_string()) value = j.template get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (j.is_boolean()) value = j.template get<bool>();
    } else if constexpr (TextMap<T>) {
        // The parsed object keeps its keys sorted, so the pairs come back in key order whatever
        // order the text had: {"b":"1","a":"2"} reads as a, then b.
        value.items.clear();
        if (!j.is_object()) return;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it->is_string())
                value.items.emplace_back(it.key(), it->template get<std::string>());
        }
    } else if constexpr (json_detail::IsVector<T>::value) {
        value.clear();
        if (!j.is_array()) return;
        // The element is added before its value is read, so an item of the wrong type still takes
        // a place: ["a", 5, "b"] read as texts gives "a", "" and "b".
        for (const auto& item : j) readJsonValue(item, value.emplace_back());
    } else {
        // Whatever is left must have a field table; a type without one stops the compilation here
        // instead of being skipped at run time.
        static_assert(HasFields<T>);
        if (!j.is_object()) return;
        forEachField<T>([&](const auto& f) {
            const auto it = j.find(f.key);
            if (it != j.end()) readJsonValue(*it, value.*(f.member));
        });
    }
}

template <typename T>
void readJsonColumn(std::string_view text, T& value) {
    // readRow may fill the same record row after row. Without this reset, a column that is not
    // JSON would keep the list of the row before.
    value = T{};
    if (text == "[]" || text == "{}") return;  // most entries take no input
    // The last argument turns exceptions off: broken text gives a discarded value, where a throw
    // would fail the whole read through guarded().
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_discarded()) readJsonValue(j, value);
}

// Calls visit(field) for each of the record's fields that is a column.
template <typename Record, typename Visit>
void forEachColumn(Visit&& visit) {
    forEachField<Record>([&](const auto& f) {
        if (f.column != nullptr) visit(f);
    });
}

// An insert takes every column not marked Never, an update only those marked Always. A column
// marked OnInsert therefore keeps its first value through the statements updateById makes.
bool writtenBy(Written column, Written statement) {
    return statement == Written::OnInsert ? column != Written::Never : column == Written::Always;
}

// "SELECT <every column> FROM <table>"
template <typename Record>
std::string selectFrom() {
    // The order of this list is the order in which readRow takes its cells; both must go on
    // walking forEachColumn.
    std::string sql = "SELECT ";
    const char* separator = "";
    forEachColumn<Record>([&](const auto& c) {
        sql.append(separator).append(c.column);
        separator = ", ";
    });
    return sql.append(" FROM ").append(RecordFields<Record>::table);
}

// "INSERT INTO <table>(<columns written on insert>) VALUES(?, ...)"
template <typename Record>
std::string insertInto() {
    std::string names;
    std::string values;
    forEachColumn<Record>([&](const auto& c) {
        // Name and placeholder are added in the same step, which keeps one "?" per column in the
        // order bindColumns fills them: two columns a and b give "(a, b) VALUES(?, ?)".
        if (!writtenBy(c.written, Written::OnInsert)) return;
        names.append(names.empty() ? "" : ", ").append(c.column);
        values.append(values.empty() ? "?" : ", ?");
    });
    return std::string("INSERT INTO ") + RecordFields<Record>::table + "(" + names + ") VALUES(" +
           values + ")";
}

// "UPDATE <table> SET <column> = ?, ... WHERE id = ?" over the columns written
// on update.
template <typename Record>
std::string updateById() {
    std::string sql = std::string("UPDATE ") + RecordFields<Record>::table + " SET ";
    const char* separator = "";
    forEachColumn<Record>([&](const auto& c) {
        if (!writtenBy(c.written, Written::Always)) return;
        sql.append(separator).append(c.column).append(" = ?");
        separator = ", ";
    });
    // The id is the last parameter, after those of the columns. With three columns written on
    // update, the values take 1 to 3 and the id takes 4, which is the index bindColumns answers.
    return sql + " WHERE id = ?";
}

// Binds the record's columns that the statement writes, from parameter 1 on;
// answers the next parameter's index.
template <typename Record>
int bindColumns(SQLite::Statement& q, const Record& record, Written statement) {
    int index = 1;
    forEachColumn<Record>([&](const auto& c) {
        // The same test as in insertInto and updateById. Were it to differ, values would land in
        // the wrong parameters.
        if (!writtenBy(c.written, statement)) return;
        const auto& value = record.*(c.member);
        using T = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>) {
            q.bind(index++, value ? 1 : 0);
        } else if constexpr (kStoredAsJson<T>) {
            q.bind(index++, toJson(value));
        } else if constexpr (std::is_enum_v<T>) {
            // Stored as the wire text and not as a number, so the order of the enumerators can
            // change without changing the meaning of stored rows.
            q.bind(index++, std::string(wireText(value)));
        } else {
            q.bind(index++, value);
        }
    });
    return index;
}

// Reads the current row of a statement made by selectFrom<Record>() into
// record, reusing the buffers of its texts; answers the record.
template <typename Record>
const Record& readRow(SQLite::Statement& q, Record& record) {
    // Result columns count from 0, whereas the parameters in bindColumns count from 1.
    int index = 0;
    forEachColumn<Record>([&](const auto& c) {
        auto& value = record.*(c.member);
        using T = std::remove_cvref_t<decltype(value)>;
        const SQLite::Column cell = q.getColumn(index++);
        if constexpr (std::is_same_v<T, bool>) {
            value = cell.getInt64() != 0;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            value = cell.getInt64();
        } else if constexpr (std::is_same_v<T, int>) {
            value = cell.getInt();
        } else {
            const auto* text = static_cast<const char*>(cell.getBlob());
            // A NULL cell has no data and reads as empty text. The length comes from the cell, so
            // a NUL byte inside the text does not cut it short. The view points into SQLite's
            // memory and lasts until the next step or reset, hence the copies below.
            const std::string_view view(text != nullptr ? text : "",
                                        static_cast<std::size_t>(cell.getBytes()));
            if constexpr (std::is_enum_v<T>) {
                readWireText(view, value);
            } else if constexpr (kStoredAsJson<T>) {
                readJsonColumn(view, value);
            } else {
                static_assert(std::is_same_v<T, std::string>);
                value.assign(view);
            }
        }
    });
    return record;
}

// The current row as a new record.
template <typename Record>
Record readRow(SQLite::Statement& q) {
    // A fresh record for each row, for callers that keep it; visitState uses the other overload to
    // reuse one record's buffers.
    Record record;
    readRow(q, record);
    return record;
}

// These texts are built in the order they stand here, before main runs. Those that start from
// kSelectGroups must stay below it.
const std::string kSelectGroups = selectFrom<Group>();
// The id settles the order of rows that share a position; reorder() and duplicateEntry() rely on
// the same pair of keys.
const std::string kAllGroups = kSelectGroups + " ORDER BY sort_order, id";
const std::string kGroupById = kSelectGroups + " WHERE id = ?";
const std::string kInsertGroup = insertInto<Group>();
const std::string kUpdateGroup = updateById<Group>();
// createGroup makes no check for a name already in use, so the ORDER BY and LIMIT decide which of
// several groups is taken: the one with the lowest position, then the lowest id.
const std::string kGroupByName = kSelectGroups + " WHERE name = ? ORDER BY sort_order, id LIMIT 1";

const std::string kSelectEntries = selectFrom<Entry>();
const std::string kAllEntries = kSelectEntries + " ORDER BY group_id, sort_order, id";
const std::string kEntryById = kSelectEntries + " WHERE id = ?";
const std::string kInsertEntry = insertInto<Entry>();
const std::string kUpdateEntry = updateById<Entry>();

const std::string kAllSettings = selectFrom<Setting>() + " ORDER BY key";

const std::string kInsertRun = insertInto<RunRecord>();
// The highest id is the newest run, so the limit cuts off the oldest ones.
const std::string kRunsOfEntry =
    selectFrom<RunRecord>() + " WHERE entry_id = ? ORDER BY id DESC LIMIT ?";
// Ascending, unlike kRunsOfEntry: the last row read is then the highest id seen, from which the
// next call can go on.
const std::string kRunsAfter = selectFrom<RunRecord>() + " WHERE id > ? ORDER BY id LIMIT ?";
// For each entry, its newest row found backwards on idx_run_history_entry
// (entry_id, id), then that row by its id.
const std::string kLastRuns =
    selectFrom<LastRun>() +
    " WHERE id IN (SELECT (SELECT h.id FROM run_history h WHERE h.entry_id = e.id AND "
    "h.status <> '" +
    std::string(wireText(RunStatus::Skipped)) +
    "' ORDER BY h.id DESC LIMIT 1) FROM entries e) ORDER BY entry_id";

// A kept statement for the length of one use: reset when the use ends, so
// that no statement holds a read open between operations.
class StatementUse {
public:
    // The statement stays owned by the catalogue's cache. This object has to end before close()
    // empties that cache, which the mutex held around each use ensures.
    explicit StatementUse(SQLite::Statement& statement) : statement_(statement) {}
    // tryReset answers a code instead of throwing; an exception leaving a destructor would end the
    // program.
    ~StatementUse() { statement_.tryReset(); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    SQLite::Statement& operator*() const { return statement_; }
    SQLite::Statement* operator->() const { return &statement_; }

private:
    SQLite::Statement& statement_;
};

// The affected-row check: no matched row fails with kind and message.
Status requireAffected(SQLite::Database& db, ErrorKind kind, std::string_view message) {
    // The count belongs to the latest INSERT, UPDATE or DELETE completed on this connection, so
    // ask before running another. An UPDATE counts each row it matched, even if the new values
    // equal the old ones.
    if (db.getChanges() == 0) return fail(kind, message);
    return ok();
}

}  // namespace

// Takes over the connection. A null one behaves like a closed catalogue, since checkOpenLocked()
// turns it down.
Catalog::Catalog(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)) {}

Catalog::~Catalog() = default;

// The error of openDatabase is passed on as it is, and no catalogue is made in that case.
Result<std::unique_ptr<Catalog>> Catalog::open(const std::string& path) {
    auto db = openDatabase(path);
    if (!db) return fail(db.error());
    return std::make_unique<Catalog>(std::move(*db));
}

template <typename Body>
auto Catalog::reading(Body&& body) -> decltype(body()) {
    // Held until body has ended. Body must therefore use the ...Locked helpers and not the public
    // operations, which would take the mutex again.
    std::lock_guard lock(mutex_);
    if (auto s = checkOpenLocked(); !s) return fail(s.error());
    return guarded(body);
}

template <typename Body>
auto Catalog::writing(Body&& body) -> decltype(body()) {
    std::lock_guard lock(mutex_);
    // The check comes before body starts, so a refused write has changed nothing. moveEntry and
    // clearRunHistory use reading() and make this check themselves, later on.
    if (auto s = checkWritableLocked(); !s) return fail(s.error());
    return guarded(body);
}

SQLite::Statement& Catalog::statementLocked(const std::string& sql) {
    // If preparing throws, the empty slot stays and the next call tries again. Each statement sits
    // behind its own pointer, so a reference remains good while the cache grows. Two overlapping
    // uses of one text would share a single cursor, which is why uses are closed in short blocks.
    auto& statement = statements_[sql];
    if (!statement) statement = std::make_unique<SQLite::Statement>(*db_, sql);
    return *statement;
}

Status Catalog::checkOpenLocked() const {
    if (!db_) return fail(ErrorKind::Storage, texts::kDatabaseClosed);
    return ok();
}

Status Catalog::checkWritableLocked() const {
    if (auto s = checkOpenLocked(); !s) return s;
    // In WAL mode SQLite goes on writing into a file that was removed or
    // replaced under it; those writes would be acknowledged and lost.
    int moved = 0;
    // A file layer that does not know this question answers something other than SQLITE_OK; the
    // file then counts as not moved and writing goes on.
    if (sqlite3_file_control(db_->getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) ==
            SQLITE_OK &&
        moved != 0) {
        return fail(ErrorKind::Storage, texts::kDatabaseMoved);
    }
    return ok();
}

Status Catalog::close() {
    std::lock_guard lock(mutex_);
    // The statements go first: sqlite3_close() answers SQLITE_BUSY while prepared statements
    // remain on the connection. A second close() finds both already empty and answers ok again.
    statements_.clear();
    db_.reset();
    return ok();
}

Status Catalog::checkpoint() {
    return writing([&]() -> Status {
        // TRUNCATE copies the journal's pages into the database file and then cuts the journal to
        // zero bytes. Another connection still reading or writing can hold this up, which shows in
        // the result row and not as an exception.
        SQLite::Statement run(*db_, "PRAGMA wal_checkpoint(TRUNCATE)");
        // One row: busy (1 when the journal could not be emptied), pages in
        // the journal, pages copied.
        if (run.executeStep() && run.getColumn(0).getInt() != 0) {
            return fail(ErrorKind::Storage, sqlite3_errstr(SQLITE_BUSY));
        }
        return ok();
    });
}

// The visitor runs with the mutex held and gets a reference to a record that the next row
// overwrites. It must copy what it wants to keep and must not call the catalogue's public
// operations. Groups come first, then entries, then settings.
Status Catalog::visitState(StateVisitor& visitor) {
    return reading([&]() -> Status {
        // One record per table, its texts' buffers reused row after row.
        {
            Group group;
            StatementUse q(statementLocked(kAllGroups));
            while (q->executeStep()) visitor.group(readRow(*q, group));
        }
        {
            Entry entry;
            StatementUse q(statementLocked(kAllEntries));
            while (q->executeStep()) visitor.entry(readRow(*q, entry));
        }
        {
            Setting setting;
            StatementUse q(statementLocked(kAllSettings));
            while (q->executeStep()) visitor.setting(readRow(*q, setting));
        }
        return ok();
    });
}

Result<AppState> Catalog::getState() {
    // Copies each record, as visitState requires, because the one it is handed is reused.
    struct Collector final : StateVisitor {
        AppState state;
        void group(const Group& g) override { state.groups.push_back(g); }
        void entry(const Entry& e) override { state.entries.push_back(e); }
        void setting(const Setting& s) override { state.settings.push_back(s); }
    } collector;
    if (auto s = visitState(collector); !s) return fail(s.error());
    // The state is a member of a local object, which the language does not move on return by
    // itself; without std::move the lists would be copied.
    return std::move(collector.state);
}

// ---- groups ----

namespace {

// The group's name and icon as stored: trimmed, "Folder" for no icon; an
// empty name fails.
Result<Group> normalisedGroup(const GroupInput& input) {
    Group group;
    group.name = trimmed(input.name);
    group.icon = trimmed(input.icon);
    if (group.icon.empty()) group.icon = "Folder";
    // Tested after trimming, so a name made of spaces fails as well.
    if (group.name.empty()) return fail(ErrorKind::Invalid, texts::kGroupNameEmpty);
    return group;
}

}  // namespace

Result<Group> Catalog::createGroup(const GroupInput& input) {
    // Checked before the mutex is taken: a refused name costs no lock and no transaction.
    auto group = normalisedGroup(input);
    if (!group) return group;
    return writing([&]() -> Result<Group> {
        // The last position and the row that takes it in one write
        // transaction: another process appending at once waits for it
        // (busy timeout) and then finds this row, so no two groups share a
        // position. The transaction rolls back on every way out but a commit.
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        Group inserted = insertGroupLocked(std::move(*group));
        tx.commit();
        return inserted;
    });
}

// Needs a write transaction opened by the caller, or another process could take the same position
// between the query and the insert. An empty table has a NULL maximum, so the position is -1 + 1 =
// 0; with a highest position of 4 it is 5.
Group Catalog::insertGroupLocked(Group group) {
    {
        StatementUse q(statementLocked("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM groups"));
        if (q->executeStep()) group.sortOrder = q->getColumn(0).getInt64();
    }
    group.createdAt = group.updatedAt = nowString();
    StatementUse insert(statementLocked(kInsertGroup));
    bindColumns(*insert, group, Written::OnInsert);
    insert->exec();
    // The row id of the latest insert on this connection, so it has to be read before another
    // insert runs.
    group.id = db_->getLastInsertRowid();
    return group;
}

Result<Group> Catalog::updateGroup(std::int64_t id, const GroupInput& input) {
    auto normalised = normalisedGroup(input);
    if (!normalised) return normalised;
    Group& group = *normalised;
    return writing([&]() -> Result<Group> {
        group.updatedAt = nowString();
        {
            StatementUse update(statementLocked(kUpdateGroup));
            // bindColumns runs first, as the argument, and answers the index after the last
            // column, which is where the id belongs.
            update->bind(bindColumns(*update, group, Written::Always), id);
            update->exec();
        }
        if (auto s = requireAffected(*db_, ErrorKind::NotFound, texts::kGroupMissing); !s)
            return fail(s.error());
        // The normalised group holds just the input's fields and the new time. The row is read
        // back to answer what the table keeps besides, such as the position and the time of
        // creation.
        StatementUse q(statementLocked(kGroupById));
        q->bind(1, id);
        // The update and this read are separate transactions, so another process can delete the
        // group between them; that is reported as a missing group too.
        if (!q->executeStep()) return fail(ErrorKind::NotFound, texts::kGroupMissing);
        return readRow<Group>(*q);
    });
}

Status Catalog::deleteGroup(std::int64_t id) {
    return writing([&]() -> Status {
        StatementUse del(statementLocked("DELETE FROM groups WHERE id = ?"));
        del->bind(1, id);
        del->exec();
        // Deleting an unknown id is no error to SQLite; the count of zero rows is what reveals it.
        return requireAffected(*db_, ErrorKind::NotFound, texts::kGroupMissing);
    });
}

// Has its own text, because here the group is missing as the owner of an entry and is not itself
// the thing asked for.
Status Catalog::requireGroupLocked(std::int64_t id) {
    StatementUse q(statementLocked("SELECT 1 FROM groups WHERE id = ?"));
    q->bind(1, id);
    if (!q->executeStep()) return fail(ErrorKind::NotFound, texts::kOwnerGroupMissing);
    return ok();
}

// ---- entries ----

namespace {

// Compared exactly, case included. validateEntryLists gives "choice" and "secret" rules of their
// own, so a change of those two words has to be made there as well.
constexpr std::string_view kParameterKinds[] = {"text", "secret", "choice", "file", "directory"};

}  // namespace

// Plain ASCII ranges, so the answer does not depend on the locale. "_a1" passes; "1a", "a-b" and
// an accented letter fail.
bool isIdentifier(std::string_view name) {
    if (name.empty()) return false;
    const auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (!letter(name.front())) return false;
    return std::ranges::all_of(name, [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// Works on the caller's lists in place and stops at the first fault, which can leave earlier items
// trimmed and later ones untouched. Pass a copy if the originals matter, as
// validateEntryInputLocked does.
Status validateEntryLists(std::vector<Parameter>& parameters,
                          std::vector<EnvironmentVariable>& environment) {
    std::unordered_set<std::string> names;
    for (Parameter& p : parameters) {
        p.name = trimmed(p.name);
        p.label = trimmed(p.label);
        if (!isIdentifier(p.name)) return fail(ErrorKind::Invalid, texts::kParameterNameInvalid);
        // Compared after trimming: "A" and " A " collide, whereas "a" and "A" are two names.
        if (!names.insert(p.name).second)
            return fail(ErrorKind::Invalid, texts::kParameterNameDuplicate);
        if (p.label.empty()) return fail(ErrorKind::Invalid, texts::kParameterLabelEmpty);
        if (std::ranges::find(kParameterKinds, p.kind) == std::end(kParameterKinds)) {
            return fail(ErrorKind::Invalid, fmt::format(texts::kParameterKindUnknown, p.kind));
        }
        if (p.kind == "choice") {
            if (p.choices.empty()) return fail(ErrorKind::Invalid, texts::kChoiceWithoutOptions);
            // An empty default means none was chosen and is accepted; another one must equal an
            // option exactly, as neither side is trimmed.
            if (!p.defaultValue.empty() &&
                std::ranges::find(p.choices, p.defaultValue) == p.choices.end())
                return fail(ErrorKind::Invalid, texts::kDefaultNotAChoice);
        } else {
            // Options left over from another kind are dropped, so they are not stored with a
            // parameter that has no use for them.
            p.choices.clear();
        }
        // The default is stored with the entry in the catalogue, so one for a secret must not get
        // that far.
        if (p.kind == "secret") p.defaultValue.clear();
    }
    // The set starts afresh, so a variable may have the same name as a parameter.
    names.clear();
    for (EnvironmentVariable& v : environment) {
        v.name = trimmed(v.name);
        if (!isIdentifier(v.name)) return fail(ErrorKind::Invalid, texts::kVariableNameInvalid);
        if (!names.insert(v.name).second)
            return fail(ErrorKind::Invalid, texts::kVariableNameDuplicate);
        // A plain variable counts as set even when its value is empty. For a secret the flag stays
        // as the caller gave it, since the value itself is not kept here.
        if (!v.secret) v.valueSet = true;
    }
    return ok();
}

Result<EntryInput> Catalog::validateEntryInputLocked(const EntryInput& input) {
    EntryInput out = input;
    forEachField<EntryInput>([&](const auto& f) {
        // Trims each text field in the table, so a text field added later is covered too. The
        // lists keep the copy made above and are dealt with by validateEntryLists.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(out.*(f.member))>, std::string>) {
            out.*(f.member) = trimmed(input.*(f.member));
        }
    });
    if (out.name.empty()) return fail(ErrorKind::Invalid, texts::kEntryNameEmpty);
    if (out.scriptPath.empty()) return fail(ErrorKind::Invalid, texts::kEntryScriptPathEmpty);
    if (auto s = validateEntryLists(out.parameters, out.environment); !s) return fail(s.error());
    // Runs on the same connection as the writes, so during an import it also finds a group
    // inserted earlier in the transaction still open.
    if (auto s = requireGroupLocked(out.groupId); !s) return fail(s.error());
    if (out.icon.empty()) out.icon = "Terminal";
    // A secret's value is never written to the catalogue (see SecretStore).
    for (EnvironmentVariable& v : out.environment) {
        // Done after the checks and on the copy, so the caller's input still holds the value.
        if (v.secret) v.value.clear();
    }
    return out;
}

// Writes nothing and holds good for the moment of the call: the group can be deleted afterwards,
// so createEntry and updateEntry validate again.
Result<EntryInput> Catalog::validateEntryInput(const EntryInput& input) {
    return reading([&] { return validateEntryInputLocked(input); });
}

// Positions count per group. Places 0, 1 and 4 give 5, since gaps are not filled, and a group
// without entries gives 0. Call it inside the write transaction that uses the answer.
std::int64_t Catalog::nextEntryPositionLocked(std::int64_t groupId) {
    StatementUse q(statementLocked(
        "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM entries WHERE group_id = ?"));
    q->bind(1, groupId);
    std::int64_t position = 0;
    if (q->executeStep()) position = q->getColumn(0).getInt64();
    return position;
}

Result<Entry> Catalog::getEntryLocked(std::int64_t id) {
    StatementUse q(statementLocked(kEntryById));
    q->bind(1, id);
    if (!q->executeStep()) return fail(ErrorKind::NotFound, texts::kEntryMissing);
    return readRow<Entry>(*q);
}

Result<Entry> Catalog::getEntry(std::int64_t id) {
    return reading([&] { return getEntryLocked(id); });
}

Result<Entry> Catalog::createEntry(const EntryInput& input) {
    return writing([&]() -> Result<Entry> {
        // Validation comes before the transaction, so a refused entry does not take the database's
        // write lock.
        auto valid = validateEntryInputLocked(input);
        if (!valid) return fail(valid.error());
        // Position and row in one write transaction (see createGroup).
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        Entry inserted = insertEntryLocked(*valid);
        tx.commit();
        return inserted;
    });
}

// Expects input that validateEntryInputLocked has passed and a write transaction opened by the
// caller, who also commits it.
Entry Catalog::insertEntryLocked(const EntryInput& valid) {
    Entry e;
    // Has to come before the position is asked for, because e.groupId is filled here.
    copySameFields(valid, e);
    e.sortOrder = nextEntryPositionLocked(e.groupId);
    e.createdAt = e.updatedAt = nowString();
    StatementUse insert(statementLocked(kInsertEntry));
    bindColumns(*insert, e, Written::OnInsert);
    insert->exec();
    e.id = db_->getLastInsertRowid();
    return e;
}

Result<std::vector<ImportedGroup>> Catalog::importGroups(const std::vector<ImportGroup>& groups) {
    return writing([&]() -> Result<std::vector<ImportedGroup>> {
        // Rolled back on every way out but the commit, also by an exception.
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        std::vector<ImportedGroup> imported;
        imported.reserve(groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            auto normalised = normalisedGroup(groups[g].group);
            if (!normalised) {
                // Numbers in the message start at 1: a fault in the first group, g = 0, is
                // reported as group 1.
                return failWrapped(fmt::format(texts::kImportedGroupAt, g + 1), normalised.error());
            }
            ImportedGroup& into = imported.emplace_back();
            into.group = std::move(*normalised);
            bool found = false;
            {
                StatementUse q(statementLocked(kGroupByName));
                q->bind(1, into.group.name);
                if (q->executeStep()) {
                    // An existing group of that name is used as stored; the imported icon is
                    // dropped. The imported name was trimmed first, so it compares with names
                    // stored the same way.
                    into.group = readRow<Group>(*q);
                    found = true;
                }
            }
            into.created = !found;
            // A name that comes twice in the import finds the row inserted for the first one. The
            // second then has created = false and adds its entries to the same group.
            if (!found) into.group = insertGroupLocked(std::move(into.group));
            for (std::size_t e = 0; e < groups[g].entries.size(); ++e) {
                EntryInput input = groups[g].entries[e];
                // Whatever group id the imported entry carried is replaced, since the group's real
                // id is known only now.
                input.groupId = into.group.id;
                auto valid = validateEntryInputLocked(input);
                if (!valid) {
                    return failWrapped(fmt::format(texts::kImportedEntryAt, g + 1, e + 1),
                                       valid.error());
                }
                // Each insert sees the ones before it in this transaction, so the entries keep
                // their imported order at the end of the group.
                into.entries.push_back(insertEntryLocked(*valid));
            }
        }
        tx.commit();
        return imported;
    });
}

Result<Entry> Catalog::updateEntry(std::int64_t id, const EntryInput& input) {
    return writing([&]() -> Result<Entry> {
        auto valid = validateEntryInputLocked(input);
        if (!valid) return fail(valid.error());
        Entry e;
        copySameFields(*valid, e);
        // A new group's last position and the row that takes it in one write
        // transaction (see createGroup).
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        {
            StatementUse q(
                statementLocked("SELECT group_id, sort_order FROM entries WHERE id = ?"));
            q->bind(1, id);
            // Settles that the entry exists. The immediate transaction keeps other writers out
            // until the commit, so the update below needs no count of affected rows.
            if (!q->executeStep()) return fail(ErrorKind::NotFound, texts::kEntryMissing);
            const std::int64_t groupId = q->getColumn(0).getInt64();
            e.sortOrder = q->getColumn(1).getInt64();
            // An entry that stays in its group keeps its place. One that moves to a group whose
            // highest place is 3 gets 4, and its old place stays as a gap.
            if (e.groupId != groupId) e.sortOrder = nextEntryPositionLocked(e.groupId);
        }
        e.updatedAt = nowString();
        {
            StatementUse update(statementLocked(kUpdateEntry));
            update->bind(bindColumns(*update, e, Written::Always), id);
            update->exec();
        }
        tx.commit();
        // Read back because e holds defaults for what the input does not carry, such as the click
        // count and the time of creation.
        return getEntryLocked(id);
    });
}

Status Catalog::deleteEntry(std::int64_t id) {
    return writing([&]() -> Status {
        // The entries after it keep their positions. The gap does no harm, since the lists are
        // sorted by position and do not expect consecutive numbers.
        StatementUse del(statementLocked("DELETE FROM entries WHERE id = ?"));
        del->bind(1, id);
        del->exec();
        return requireAffected(*db_, ErrorKind::NotFound, texts::kEntryMissing);
    });
}

Result<Entry> Catalog::duplicateEntry(std::int64_t id) {
    return writing([&]() -> Result<Entry> {
        // The places and the new row in one write transaction (see createGroup).
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        auto original = getEntryLocked(id);
        if (!original) return original;
        Entry e = std::move(*original);
        e.name = fmt::format(texts::kDuplicateName, e.name);
        for (EnvironmentVariable& v : e.environment) {
            if (!v.secret) continue;
            // The copy is a new entry with no secret stored for it, so its secret variables start
            // out unset and have to be entered again.
            v.value.clear();
            v.valueSet = false;
        }
        // Clicks and the next run belong to the original; the copy starts with no use and no
        // planned run.
        e.clickCount = 0;
        e.lastClickedAt.clear();
        e.nextRun.clear();
        e.createdAt = e.updatedAt = nowString();
        // The copy takes the place after the original; each entry after it
        // takes the place after the one before it, unless it is further down
        // already (a gap left by a deletion stays).
        std::vector<std::pair<std::int64_t, std::int64_t>> after;  // id, place
        {
            StatementUse q(statementLocked(
                "SELECT id, sort_order FROM entries WHERE group_id = ? AND (sort_order > ? OR "
                "(sort_order = ? AND id > ?)) ORDER BY sort_order, id"));
            q->bind(1, e.groupId);
            q->bind(2, e.sortOrder);
            q->bind(3, e.sortOrder);
            // e.id is still the original's id here; it becomes the copy's after the insert. An
            // entry at the same position with a higher id counts as standing after the original,
            // as in the sorted lists.
            q->bind(4, e.id);
            // The list is gathered in full before the first move, so the updates do not change
            // rows this query is still walking.
            while (q->executeStep())
                after.emplace_back(q->getColumn(0).getInt64(), q->getColumn(1).getInt64());
        }
        e.sortOrder += 1;
        {
            StatementUse move(statementLocked("UPDATE entries SET sort_order = ? WHERE id = ?"));
            // With the original at 2 and others at 3, 4 and 7, the copy takes 3. The first two
            // move to 4 and 5; the third, at 7, is beyond 5 and ends the loop.
            std::int64_t previous = e.sortOrder;
            for (const auto& [otherId, place] : after) {
                if (place > previous) break;  // every later one is below it already
                previous += 1;
                // A statement that has been run must be reset before SQLite accepts new bindings.
                move->reset();
                move->bind(1, previous);
                move->bind(2, otherId);
                move->exec();
            }
        }
        {
            StatementUse insert(statementLocked(kInsertEntry));
            bindColumns(*insert, e, Written::OnInsert);
            insert->exec();
        }
        e.id = db_->getLastInsertRowid();
        tx.commit();
        return e;
    });
}

Result<Entry> Catalog::moveEntry(std::int64_t id, std::int64_t groupId) {
    return reading([&]() -> Result<Entry> {
        auto entry = getEntryLocked(id);
        if (!entry) return entry;
        // A move to its own group writes nothing: position and time of change stay, and no check
        // for a moved file is made.
        if (entry->groupId == groupId) return entry;
        if (auto s = requireGroupLocked(groupId); !s) return fail(s.error());
        // Checked here, not by writing(): a missing entry or group is
        // reported before a moved database file.
        if (auto s = checkWritableLocked(); !s) return fail(s.error());
        // The new group's last position and the move in one write
        // transaction (see createGroup).
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        // The entry goes to the end of the new group, and the old group keeps a gap at its former
        // place.
        const std::int64_t position = nextEntryPositionLocked(groupId);
        {
            StatementUse update(statementLocked(
                "UPDATE entries SET group_id = ?, sort_order = ?, updated_at = ? WHERE id = ?"));
            update->bind(1, groupId);
            update->bind(2, position);
            update->bind(3, nowString());
            update->bind(4, id);
            update->exec();
        }
        tx.commit();
        return getEntryLocked(id);
    });
}

Status Catalog::recordEntryClick(std::int64_t id, const std::string& timestamp) {
    return writing([&]() -> Status {
        // The addition is made inside SQLite, so clicks recorded by two processes both count. The
        // time of change is left alone, since a click does not edit the entry.
        StatementUse update(statementLocked(
            "UPDATE entries SET click_count = click_count + 1, last_clicked_at = ? WHERE id = ?"));
        update->bind(1, timestamp);
        update->bind(2, id);
        update->exec();
        return requireAffected(*db_, ErrorKind::NotFound, texts::kEntryMissing);
    });
}

// ---- ordering ----

Status Catalog::reorderGroups(const std::vector<std::int64_t>& ids) {
    // The group id has no meaning for this kind, and reorder() does not read it.
    return reorder("groups", 0, ids);
}

Status Catalog::reorderEntries(std::int64_t groupId, const std::vector<std::int64_t>& ids) {
    // Without this check a missing group with an empty list would be answered with ok, as there
    // would be nothing to reorder.
    if (auto s = reading([&] { return requireGroupLocked(groupId); }); !s) return s;
    return reorder("entries", groupId, ids);
}

Status Catalog::reorder(std::string_view kind, std::int64_t groupId,
                        const std::vector<std::int64_t>& ids) {
    const bool entries = kind == "entries";
    if (!entries && kind != "groups")
        return fail(ErrorKind::Invalid, texts::kReorderKindUnsupported);
    return writing([&]() -> Status {
        // The transaction rolls back on every way out but a commit.
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        std::vector<std::int64_t> current;
        {
            StatementUse q(statementLocked(
                entries ? "SELECT id FROM entries WHERE group_id = ? ORDER BY sort_order, id"
                        : "SELECT id FROM groups ORDER BY sort_order, id"));
            if (entries) q->bind(1, groupId);
            while (q->executeStep()) current.push_back(q->getColumn(0).getInt64());
        }
        const std::unordered_set<std::int64_t> known(current.begin(), current.end());
        std::unordered_set<std::int64_t> taken;
        std::vector<std::int64_t> order;
        order.reserve(current.size());
        for (const std::int64_t id : ids) {
            // For entries, known holds just those of this group, so an id from another group is
            // refused as well.
            if (!known.contains(id)) return fail(ErrorKind::Invalid, texts::kReorderItemInvalid);
            if (!taken.insert(id).second) return fail(ErrorKind::Invalid, texts::kReorderDuplicate);
            order.push_back(id);
        }
        // Items the caller left out follow in their present order: with 1, 2, 3, 4 stored and 3, 1
        // given, the result is 3, 1, 2, 4.
        for (const std::int64_t id : current) {
            if (!taken.contains(id)) order.push_back(id);
        }
        const std::string now = nowString();
        {
            StatementUse update(statementLocked(
                entries ? "UPDATE entries SET sort_order = ?, updated_at = ? WHERE id = ? AND "
                          "group_id = ?"
                        : "UPDATE groups SET sort_order = ?, updated_at = ? WHERE id = ?"));
            for (std::size_t k = 0; k < order.size(); ++k) {
                update->reset();
                // Places are numbered afresh from 0, which closes gaps and removes ties.
                update->bind(1, static_cast<std::int64_t>(k));
                update->bind(2, now);
                update->bind(3, order[k]);
                if (entries) update->bind(4, groupId);
                update->exec();
                // One row that is not matched fails the whole reorder, and the places already
                // written are rolled back with it.
                if (auto s = requireAffected(*db_, ErrorKind::Invalid, texts::kReorderItemInvalid);
                    !s)
                    return s;
            }
        }
        tx.commit();
        return ok();
    });
}

// ---- run history ----

Status Catalog::addRunRecord(const RunRecord& record) {
    return writing([&]() -> Status {
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        {
            StatementUse insert(statementLocked(kInsertRun));
            bindColumns(*insert, record, Written::OnInsert);
            insert->exec();
        }
        const std::int64_t id = db_->getLastInsertRowid();
        {
            // Keeps the newest kRunHistoryPerEntry rows of this entry, the new one included. Being
            // in the same transaction, the insert and the removal of older rows take effect
            // together.
            StatementUse prune(statementLocked(
                "DELETE FROM run_history WHERE entry_id = ? AND id NOT IN (SELECT id FROM "
                "run_history WHERE entry_id = ? ORDER BY id DESC LIMIT ?)"));
            prune->bind(1, record.entryId);
            prune->bind(2, record.entryId);
            prune->bind(3, kRunHistoryPerEntry);
            prune->exec();
        }
        tx.commit();
        // Remembered only after the commit. An id that was rolled back can be given to another
        // process's record, which runRecordsOfOthersAfter would then wrongly leave out.
        ownRunIds_.insert(id);
        return ok();
    });
}

Result<std::int64_t> Catalog::lastRunRecordId() {
    return reading([&]() -> Result<std::int64_t> {
        // An empty history answers 0, a starting point for runRecordsOfOthersAfter that lies
        // before the ids SQLite hands out by itself.
        StatementUse q(statementLocked("SELECT COALESCE(MAX(id), 0) FROM run_history"));
        return q->executeStep() ? q->getColumn(0).getInt64() : std::int64_t{0};
    });
}

Result<Catalog::OthersRunRecords> Catalog::runRecordsOfOthersAfter(std::int64_t afterId,
                                                                   std::int64_t limit) {
    return reading([&]() -> Result<OthersRunRecords> {
        // Own ids up to afterId are forgotten, as the query no longer reaches them: {5, 8} with
        // afterId 5 leaves {8}. Callers must therefore go forward; going back to an older id would
        // report own records as those of others.
        ownRunIds_.erase(ownRunIds_.begin(), ownRunIds_.upper_bound(afterId));
        OthersRunRecords found;
        // With no newer row this stays as it was given, so the caller can pass it in again next
        // time.
        found.lastId = afterId;
        // Own records count against the limit too: each call moves on.
        StatementUse q(statementLocked(kRunsAfter));
        q->bind(1, afterId);
        // A limit of 0 would read no row and make no progress, and SQLite takes a negative one as
        // no limit; both become 1.
        q->bind(2, std::max<std::int64_t>(limit, 1));
        while (q->executeStep()) {
            RunRecord record = readRow<RunRecord>(*q);
            found.lastId = record.id;
            // After id 5 with limit 2, an own row 6 and a foreign row 7 give one record and lastId
            // 7. The records can be empty while lastId has moved, so an empty list does not mean
            // the end was reached.
            if (!ownRunIds_.contains(record.id)) found.records.push_back(std::move(record));
        }
        return found;
    });
}

Result<std::vector<RunRecord>> Catalog::runHistory(std::int64_t entryId, std::int64_t limit) {
    return reading([&]() -> Result<std::vector<RunRecord>> {
        // Tells an unknown entry, which fails, from one that has not run, which answers an empty
        // list.
        if (auto entry = getEntryLocked(entryId); !entry) return fail(entry.error());
        if (limit <= 0) limit = kRunHistoryDefaultLimit;
        // More than this is not kept per entry by addRunRecord, so a larger request is cut down to
        // it.
        limit = std::min(limit, kRunHistoryPerEntry);
        std::vector<RunRecord> records;
        StatementUse q(statementLocked(kRunsOfEntry));
        q->bind(1, entryId);
        q->bind(2, limit);
        while (q->executeStep()) records.push_back(readRow<RunRecord>(*q));
        return records;
    });
}

Result<std::vector<LastRun>> Catalog::lastRuns() {
    return reading([&]() -> Result<std::vector<LastRun>> {
        std::vector<LastRun> runs;
        // An entry with no runs, or with skipped ones only, gives no row: its inner SELECT yields
        // NULL, which matches no id. Callers must not expect one element per entry.
        StatementUse q(statementLocked(kLastRuns));
        while (q->executeStep()) runs.push_back(readRow<LastRun>(*q));
        return runs;
    });
}

// The very text lastRuns() executes. The reference names a constant that lasts as long as the
// program.
const std::string& Catalog::lastRunsQuery() {
    return kLastRuns;
}

Status Catalog::clearRunHistory(std::int64_t entryId) {
    return reading([&]() -> Status {
        // An id of 0 stands for the history of every entry, so there is no single entry to look
        // up.
        if (entryId != 0) {
            if (auto entry = getEntryLocked(entryId); !entry) return fail(entry.error());
        }
        // Checked here, not by writing(): an unknown entry is reported
        // before a moved database file.
        if (auto s = checkWritableLocked(); !s) return s;
        if (entryId == 0) {
            db_->exec("DELETE FROM run_history");
            return ok();
        }
        StatementUse del(statementLocked("DELETE FROM run_history WHERE entry_id = ?"));
        del->bind(1, entryId);
        // The count of deleted rows is not checked: clearing an entry that has no history is a
        // success.
        del->exec();
        return ok();
    });
}

}  // namespace talvane
