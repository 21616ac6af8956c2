#include "catalog/catalog.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include <sqlite3.h>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "catalog/database.h"
#include "core/clock.h"
#include "core/text.h"

namespace talvane {

namespace {

constexpr const char* kGroupNameEmpty = "分组名称不能为空";
constexpr const char* kGroupMissing = "分组不存在";
constexpr const char* kDatabaseMoved = "数据库文件已被移动或删除，无法保存更改";
constexpr const char* kOwnerGroupMissing = "所属分组不存在";
constexpr const char* kEntryNameEmpty = "入口名称不能为空";
constexpr const char* kScriptPathEmpty = "脚本路径或命令不能为空";
constexpr const char* kEntryMissing = "入口不存在";
constexpr const char* kReorderItemInvalid = "排序项目不存在或不属于当前分组";
constexpr const char* kReorderDuplicate = "排序列表中存在重复项目";
constexpr const char* kReorderKindUnsupported = "不支持的排序类型";

constexpr const char* kEntryColumns =
    "id, group_id, name, icon, script_path, working_directory, arguments, show_terminal, "
    "sort_order, click_count, last_clicked_at, created_at, updated_at";

std::string trimmed(const std::string& text) {
    return std::string(trimSpace(text));
}

// Runs body, turning a library exception into an Error with its own text.
template <typename Body>
auto guarded(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Group readGroup(SQLite::Statement& q) {
    Group g;
    g.id = q.getColumn(0).getInt64();
    g.name = q.getColumn(1).getString();
    g.icon = q.getColumn(2).getString();
    g.sortOrder = q.getColumn(3).getInt64();
    g.createdAt = q.getColumn(4).getString();
    g.updatedAt = q.getColumn(5).getString();
    return g;
}

Entry readEntry(SQLite::Statement& q) {
    Entry e;
    e.id = q.getColumn(0).getInt64();
    e.groupId = q.getColumn(1).getInt64();
    e.name = q.getColumn(2).getString();
    e.icon = q.getColumn(3).getString();
    e.scriptPath = q.getColumn(4).getString();
    e.workingDirectory = q.getColumn(5).getString();
    e.arguments = q.getColumn(6).getString();
    e.showTerminal = q.getColumn(7).getInt64() != 0;
    e.sortOrder = q.getColumn(8).getInt64();
    e.clickCount = q.getColumn(9).getInt64();
    e.lastClickedAt = q.getColumn(10).getString();
    e.createdAt = q.getColumn(11).getString();
    e.updatedAt = q.getColumn(12).getString();
    return e;
}

// The affected-row check: no matched row fails with message.
Status requireAffected(SQLite::Database& db, const char* message) {
    if (db.getChanges() == 0) return fail(message);
    return ok();
}

}  // namespace

Catalog::Catalog(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)) {}

Catalog::~Catalog() = default;

Result<std::unique_ptr<Catalog>> Catalog::open(const std::string& path) {
    auto db = openDatabase(path);
    if (!db) return fail(db.error());
    return std::make_unique<Catalog>(std::move(*db));
}

Status Catalog::checkOpenLocked() const {
    if (!db_) return fail("database is closed");
    return ok();
}

Status Catalog::checkWritableLocked() const {
    if (auto s = checkOpenLocked(); !s) return s;
    // In WAL mode SQLite goes on writing into a file that was removed or
    // replaced under it; those writes would be acknowledged and lost.
    int moved = 0;
    if (sqlite3_file_control(db_->getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) ==
            SQLITE_OK &&
        moved != 0) {
        return fail(kDatabaseMoved);
    }
    return ok();
}

Status Catalog::close() {
    std::lock_guard lock(mutex_);
    return guarded([&]() -> Status {
        db_.reset();
        return ok();
    });
}

Result<AppState> Catalog::getState() {
    std::lock_guard lock(mutex_);
    if (auto s = checkOpenLocked(); !s) return fail(s.error());
    return guarded([&]() -> Result<AppState> {
        AppState state;
        {
            SQLite::Statement q(*db_,
                                "SELECT id, name, icon, sort_order, created_at, updated_at FROM "
                                "groups ORDER BY sort_order, id");
            while (q.executeStep()) state.groups.push_back(readGroup(q));
        }
        {
            SQLite::Statement q(*db_, std::string("SELECT ") + kEntryColumns +
                                          " FROM entries ORDER BY group_id, sort_order, id");
            while (q.executeStep()) state.entries.push_back(readEntry(q));
        }
        {
            SQLite::Statement q(*db_, "SELECT key, value FROM settings ORDER BY key");
            while (q.executeStep()) {
                state.settings.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
            }
        }
        return state;
    });
}

// ---- groups ----

Result<Group> Catalog::createGroup(const GroupInput& input) {
    Group group;
    group.name = trimmed(input.name);
    group.icon = trimmed(input.icon);
    if (group.icon.empty()) group.icon = "Folder";
    if (group.name.empty()) return fail(kGroupNameEmpty);
    std::lock_guard lock(mutex_);
    if (auto s = checkWritableLocked(); !s) return fail(s.error());
    return guarded([&]() -> Result<Group> {
        {
            SQLite::Statement q(*db_, "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM groups");
            if (q.executeStep()) group.sortOrder = q.getColumn(0).getInt64();
        }
        group.createdAt = group.updatedAt = nowString();
        SQLite::Statement insert(*db_,
                                 "INSERT INTO groups(name, icon, sort_order, created_at, "
                                 "updated_at) VALUES(?, ?, ?, ?, ?)");
        insert.bind(1, group.name);
        insert.bind(2, group.icon);
        insert.bind(3, group.sortOrder);
        insert.bind(4, group.createdAt);
        insert.bind(5, group.updatedAt);
        insert.exec();
        group.id = db_->getLastInsertRowid();
        return group;
    });
}

Result<Group> Catalog::updateGroup(std::int64_t id, const GroupInput& input) {
    const std::string name = trimmed(input.name);
    std::string icon = trimmed(input.icon);
    if (icon.empty()) icon = "Folder";
    if (name.empty()) return fail(kGroupNameEmpty);
    std::lock_guard lock(mutex_);
    if (auto s = checkWritableLocked(); !s) return fail(s.error());
    return guarded([&]() -> Result<Group> {
        SQLite::Statement update(
            *db_, "UPDATE groups SET name = ?, icon = ?, updated_at = ? WHERE id = ?");
        update.bind(1, name);
        update.bind(2, icon);
        update.bind(3, nowString());
        update.bind(4, id);
        update.exec();
        if (auto s = requireAffected(*db_, kGroupMissing); !s) return fail(s.error());
        SQLite::Statement q(*db_,
                            "SELECT id, name, icon, sort_order, created_at, updated_at FROM groups "
                            "WHERE id = ?");
        q.bind(1, id);
        if (!q.executeStep()) return fail(kGroupMissing);
        return readGroup(q);
    });
}

Status Catalog::deleteGroup(std::int64_t id) {
    std::lock_guard lock(mutex_);
    if (auto s = checkWritableLocked(); !s) return s;
    return guarded([&]() -> Status {
        SQLite::Statement del(*db_, "DELETE FROM groups WHERE id = ?");
        del.bind(1, id);
        del.exec();
        return requireAffected(*db_, kGroupMissing);
    });
}

Status Catalog::requireGroupLocked(std::int64_t id) {
    if (auto s = checkOpenLocked(); !s) return s;
    return guarded([&]() -> Status {
        SQLite::Statement q(*db_, "SELECT 1 FROM groups WHERE id = ?");
        q.bind(1, id);
        if (!q.executeStep()) return fail(kOwnerGroupMissing);
        return ok();
    });
}

// ---- entries ----

Result<EntryInput> Catalog::validateEntryInputLocked(const EntryInput& input) {
    EntryInput out = input;
    out.name = trimmed(input.name);
    out.icon = trimmed(input.icon);
    out.scriptPath = trimmed(input.scriptPath);
    out.workingDirectory = trimmed(input.workingDirectory);
    out.arguments = trimmed(input.arguments);
    if (out.name.empty()) return fail(kEntryNameEmpty);
    if (out.scriptPath.empty()) return fail(kScriptPathEmpty);
    if (auto s = requireGroupLocked(out.groupId); !s) return fail(s.error());
    if (out.icon.empty()) out.icon = "Terminal";
    return out;
}

Result<std::int64_t> Catalog::nextEntryPositionLocked(std::int64_t groupId) {
    return guarded([&]() -> Result<std::int64_t> {
        SQLite::Statement q(
            *db_, "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM entries WHERE group_id = ?");
        q.bind(1, groupId);
        std::int64_t position = 0;
        if (q.executeStep()) position = q.getColumn(0).getInt64();
        return position;
    });
}

Result<Entry> Catalog::getEntryLocked(std::int64_t id) {
    if (auto s = checkOpenLocked(); !s) return fail(s.error());
    return guarded([&]() -> Result<Entry> {
        SQLite::Statement q(*db_,
                            std::string("SELECT ") + kEntryColumns + " FROM entries WHERE id = ?");
        q.bind(1, id);
        if (!q.executeStep()) return fail(kEntryMissing);
        return readEntry(q);
    });
}

Result<Entry> Catalog::getEntry(std::int64_t id) {
    std::lock_guard lock(mutex_);
    return getEntryLocked(id);
}

Result<Entry> Catalog::createEntry(const EntryInput& input) {
    std::lock_guard lock(mutex_);
    if (auto s = checkWritableLocked(); !s) return fail(s.error());
    auto valid = validateEntryInputLocked(input);
    if (!valid) return fail(valid.error());
    auto position = nextEntryPositionLocked(valid->groupId);
    if (!position) return fail(position.error());
    return guarded([&]() -> Result<Entry> {
        Entry e;
        e.groupId = valid->groupId;
        e.name = valid->name;
        e.icon = valid->icon;
        e.scriptPath = valid->scriptPath;
        e.workingDirectory = valid->workingDirectory;
        e.arguments = valid->arguments;
        e.showTerminal = valid->showTerminal;
        e.sortOrder = *position;
        e.createdAt = e.updatedAt = nowString();
        SQLite::Statement insert(
            *db_,
            "INSERT INTO entries(group_id, name, icon, script_path, working_directory, arguments, "
            "show_terminal, sort_order, created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?)");
        insert.bind(1, e.groupId);
        insert.bind(2, e.name);
        insert.bind(3, e.icon);
        insert.bind(4, e.scriptPath);
        insert.bind(5, e.workingDirectory);
        insert.bind(6, e.arguments);
        insert.bind(7, e.showTerminal ? 1 : 0);
        insert.bind(8, e.sortOrder);
        insert.bind(9, e.createdAt);
        insert.bind(10, e.updatedAt);
        insert.exec();
        e.id = db_->getLastInsertRowid();
        return e;
    });
}

Result<Entry> Catalog::updateEntry(std::int64_t id, const EntryInput& input) {
    std::lock_guard lock(mutex_);
    if (auto s = checkWritableLocked(); !s) return fail(s.error());
    auto valid = validateEntryInputLocked(input);
    if (!valid) return fail(valid.error());
    auto current = guarded([&]() -> Result<std::pair<std::int64_t, std::int64_t>> {
        SQLite::Statement q(*db_, "SELECT group_id, sort_order FROM entries WHERE id = ?");
        q.bind(1, id);
        if (!q.executeStep()) return fail(kEntryMissing);
        return std::pair{q.getColumn(0).getInt64(), q.getColumn(1).getInt64()};
    });
    if (!current) return fail(current.error());
    std::int64_t position = current->second;
    if (valid->groupId != current->first) {
        auto next = nextEntryPositionLocked(valid->groupId);
        if (!next) return fail(next.error());
        position = *next;
    }
    auto written = guarded([&]() -> Status {
        SQLite::Statement update(
            *db_,
            "UPDATE entries SET group_id = ?, name = ?, icon = ?, script_path = ?, "
            "working_directory = ?, arguments = ?, show_terminal = ?, sort_order = ?, "
            "updated_at = ? WHERE id = ?");
        update.bind(1, valid->groupId);
        update.bind(2, valid->name);
        update.bind(3, valid->icon);
        update.bind(4, valid->scriptPath);
        update.bind(5, valid->workingDirectory);
        update.bind(6, valid->arguments);
        update.bind(7, valid->showTerminal ? 1 : 0);
        update.bind(8, position);
        update.bind(9, nowString());
        update.bind(10, id);
        update.exec();
        return ok();
    });
    if (!written) return fail(written.error());
    return getEntryLocked(id);
}

Status Catalog::deleteEntry(std::int64_t id) {
    std::lock_guard lock(mutex_);
    if (auto s = checkWritableLocked(); !s) return s;
    return guarded([&]() -> Status {
        SQLite::Statement del(*db_, "DELETE FROM entries WHERE id = ?");
        del.bind(1, id);
        del.exec();
        return requireAffected(*db_, kEntryMissing);
    });
}

Result<Entry> Catalog::moveEntry(std::int64_t id, std::int64_t groupId) {
    std::lock_guard lock(mutex_);
    auto entry = getEntryLocked(id);
    if (!entry) return entry;
    if (entry->groupId == groupId) return entry;
    if (auto s = requireGroupLocked(groupId); !s) return fail(s.error());
    if (auto s = checkWritableLocked(); !s) return fail(s.error());
    auto position = nextEntryPositionLocked(groupId);
    if (!position) return fail(position.error());
    auto written = guarded([&]() -> Status {
        SQLite::Statement update(
            *db_, "UPDATE entries SET group_id = ?, sort_order = ?, updated_at = ? WHERE id = ?");
        update.bind(1, groupId);
        update.bind(2, *position);
        update.bind(3, nowString());
        update.bind(4, id);
        update.exec();
        return ok();
    });
    if (!written) return fail(written.error());
    return getEntryLocked(id);
}

Status Catalog::recordEntryClick(std::int64_t id, const std::string& timestamp) {
    std::lock_guard lock(mutex_);
    if (auto s = checkWritableLocked(); !s) return s;
    return guarded([&]() -> Status {
        SQLite::Statement update(
            *db_,
            "UPDATE entries SET click_count = click_count + 1, last_clicked_at = ? WHERE id = ?");
        update.bind(1, timestamp);
        update.bind(2, id);
        update.exec();
        return requireAffected(*db_, kEntryMissing);
    });
}

// ---- ordering ----

Status Catalog::reorderGroups(const std::vector<std::int64_t>& ids) {
    return reorder("groups", 0, ids);
}

Status Catalog::reorderEntries(std::int64_t groupId, const std::vector<std::int64_t>& ids) {
    {
        std::lock_guard lock(mutex_);
        if (auto s = requireGroupLocked(groupId); !s) return s;
    }
    return reorder("entries", groupId, ids);
}

Status Catalog::reorder(std::string_view kind, std::int64_t groupId,
                        const std::vector<std::int64_t>& ids) {
    const bool entries = kind == "entries";
    if (!entries && kind != "groups") return fail(kReorderKindUnsupported);
    std::lock_guard lock(mutex_);
    if (auto s = checkWritableLocked(); !s) return s;
    return guarded([&]() -> Status {
        // The transaction rolls back on every way out but a commit.
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        std::vector<std::int64_t> current;
        {
            SQLite::Statement q(*db_, entries ? "SELECT id FROM entries WHERE group_id = ? ORDER "
                                                "BY sort_order, id"
                                              : "SELECT id FROM groups ORDER BY sort_order, id");
            if (entries) q.bind(1, groupId);
            while (q.executeStep()) current.push_back(q.getColumn(0).getInt64());
        }
        const std::unordered_set<std::int64_t> known(current.begin(), current.end());
        std::unordered_set<std::int64_t> taken;
        std::vector<std::int64_t> order;
        order.reserve(current.size());
        for (const std::int64_t id : ids) {
            if (!known.contains(id)) return fail(kReorderItemInvalid);
            if (!taken.insert(id).second) return fail(kReorderDuplicate);
            order.push_back(id);
        }
        for (const std::int64_t id : current) {
            if (!taken.contains(id)) order.push_back(id);
        }
        const std::string sql = std::string("UPDATE ") + (entries ? "entries" : "groups") +
                                " SET sort_order = ?, updated_at = ? WHERE id = ?" +
                                (entries ? " AND group_id = ?" : "");
        SQLite::Statement update(*db_, sql);
        const std::string now = nowString();
        for (std::size_t k = 0; k < order.size(); ++k) {
            update.reset();
            update.bind(1, static_cast<std::int64_t>(k));
            update.bind(2, now);
            update.bind(3, order[k]);
            if (entries) update.bind(4, groupId);
            update.exec();
            if (auto s = requireAffected(*db_, kReorderItemInvalid); !s) return s;
        }
        tx.commit();
        return ok();
    });
}

Status Catalog::addRunRecord(const RunRecord& record) {
    std::lock_guard lock(mutex_);
    if (auto s = checkWritableLocked(); !s) return s;
    return guarded([&]() -> Status {
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement insert(
            *db_,
            "INSERT INTO run_history(entry_id, entry_name, started_at, ended_at, status, "
            "exit_code, duration_ms, error, output) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, record.entryId);
        insert.bind(2, record.entryName);
        insert.bind(3, record.startedAt);
        insert.bind(4, record.endedAt);
        insert.bind(5, record.status);
        insert.bind(6, record.exitCode);
        insert.bind(7, record.durationMs);
        insert.bind(8, record.error);
        insert.bind(9, record.output);
        insert.exec();
        SQLite::Statement prune(*db_,
                                "DELETE FROM run_history WHERE entry_id = ? AND id NOT IN "
                                "(SELECT id FROM run_history WHERE entry_id = ? ORDER BY id DESC "
                                "LIMIT ?)");
        prune.bind(1, record.entryId);
        prune.bind(2, record.entryId);
        prune.bind(3, kRunHistoryPerEntry);
        prune.exec();
        tx.commit();
        return ok();
    });
}

Result<std::vector<RunRecord>> Catalog::runHistory(std::int64_t entryId, std::int64_t limit) {
    std::lock_guard lock(mutex_);
    if (auto entry = getEntryLocked(entryId); !entry) return fail(entry.error());
    if (limit <= 0) limit = kRunHistoryDefaultLimit;
    limit = std::min(limit, kRunHistoryPerEntry);
    return guarded([&]() -> Result<std::vector<RunRecord>> {
        std::vector<RunRecord> records;
        SQLite::Statement q(*db_,
                            "SELECT id, entry_id, entry_name, status, exit_code, error, output, "
                            "started_at, ended_at, duration_ms FROM run_history WHERE entry_id = ? "
                            "ORDER BY id DESC LIMIT ?");
        q.bind(1, entryId);
        q.bind(2, limit);
        while (q.executeStep()) {
            RunRecord r;
            r.id = q.getColumn(0).getInt64();
            r.entryId = q.getColumn(1).getInt64();
            r.entryName = q.getColumn(2).getString();
            r.status = q.getColumn(3).getString();
            r.exitCode = q.getColumn(4).getInt();
            r.error = q.getColumn(5).getString();
            r.output = q.getColumn(6).getString();
            r.startedAt = q.getColumn(7).getString();
            r.endedAt = q.getColumn(8).getString();
            r.durationMs = q.getColumn(9).getInt64();
            records.push_back(std::move(r));
        }
        return records;
    });
}

Status Catalog::clearRunHistory(std::int64_t entryId) {
    std::lock_guard lock(mutex_);
    if (entryId != 0) {
        if (auto entry = getEntryLocked(entryId); !entry) return fail(entry.error());
    }
    if (auto s = checkWritableLocked(); !s) return s;
    return guarded([&]() -> Status {
        if (entryId == 0) {
            db_->exec("DELETE FROM run_history");
            return ok();
        }
        SQLite::Statement del(*db_, "DELETE FROM run_history WHERE entry_id = ?");
        del.bind(1, entryId);
        del.exec();
        return ok();
    });
}

}  // namespace talvane
