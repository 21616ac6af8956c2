/*
 * Exercises the SQLite catalogue of groups, entries, settings and run history through its public
 * calls, and looks at the stored file through separate raw connections. Most tests start from a
 * fresh database in a temporary folder, seeded with groups 1 to 3, and rely on those ids. The
 * others build an older schema by hand, choose the data folder through environment variables, or
 * let several threads or processes work on one file. Error messages are compared as literal text,
 * so rewording one in the catalogue means changing it here as well.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <type_traits>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "catalog/catalog.h"
#include "catalog/database.h"
#include "core/unique_fd.h"
#include "service/json_codec.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// How many keys the bridge contract gives a record.
std::size_t contractKeyCount(const std::string& record) {
    // The contract is read from the source tree when the test runs, so TALVANE_SOURCE_DIR must
    // still exist then. Parsing without exceptions turns a missing or malformed file into a
    // discarded value, for which contains() is false, and the expectation reports it.
    std::ifstream in(std::string(TALVANE_SOURCE_DIR) + "/src/service/bridge_contract.json");
    const auto contract = nlohmann::json::parse(in, nullptr, false);
    EXPECT_TRUE(contract.contains("records")) << "bridge_contract.json is missing";
    // A record the contract does not list falls back to the empty array and counts as 0 keys,
    // which then fails the caller's comparison.
    return contract.value("records", nlohmann::json::object())
        .value(record, nlohmann::json::array())
        .size();
}

class CatalogTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use catalog
    // without checking the pointer first.
    void SetUp() override {
        auto opened = Catalog::open(dbPath());
        ASSERT_TRUE(opened) << opened.error().message;
        catalog = std::move(*opened);
    }

    std::string dbPath() const { return (dir / "talvane.db").string(); }

    // Appends an entry to the group and returns it as stored. The ASSERT macros need a function
    // returning void, so a failed creation is recorded as a non-fatal failure and a default Entry
    // is returned, whose id the calling test should not expect to find.
    Entry addEntry(std::int64_t group, const std::string& name = "e") {
        auto e = catalog->createEntry({group, name, "", "/bin/true", "", "", false, {}, {}, ""});
        EXPECT_TRUE(e) << e.error().message;
        return e.value_or(Entry{});
    }

    // The ids are listed just as getState returned them, without sorting here, so a comparison
    // with this list tests the catalogue's own ordering.
    std::vector<std::int64_t> groupOrder() {
        std::vector<std::int64_t> ids;
        const auto state = catalog->getState();
        for (const auto& g : state->groups) ids.push_back(g.id);
        return ids;
    }

    // Pairs of entry id and sort_order, in the order getState lists them. One comparison therefore
    // covers both the sequence the user sees and the stored numbers, gaps included.
    std::vector<std::pair<std::int64_t, std::int64_t>> entryPositions(std::int64_t group) {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        const auto state = catalog->getState();
        for (const auto& e : state->entries) {
            if (e.groupId == group) out.emplace_back(e.id, e.sortOrder);
        }
        return out;
    }

    // Declared before catalog, so it is destroyed after it: members go in reverse order, and the
    // catalogue needs its folder for as long as it has the file open.
    TempDir dir;
    std::unique_ptr<Catalog> catalog;
};

TEST_F(CatalogTest, FreshDatabaseHasThreeDefaultGroupsWithOneTime) {
    const auto state = catalog->getState();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->groups.size(), 3u);
    const char* names[] = {"开发", "服务器", "日常工具"};
    for (int i = 0; i < 3; ++i) {
        const Group& g = state->groups[i];
        EXPECT_EQ(g.id, i + 1);
        EXPECT_EQ(g.name, names[i]);
        EXPECT_EQ(g.sortOrder, i);
        EXPECT_EQ(g.icon, "Folder");
        // Comparing with the first group's time, and not with a clock, shows that the three rows
        // were seeded with one timestamp.
        EXPECT_EQ(g.createdAt, state->groups[0].createdAt);
        EXPECT_EQ(g.updatedAt, g.createdAt);
    }
    EXPECT_TRUE(state->entries.empty());
    EXPECT_TRUE(state->settings.empty());

    const nlohmann::ordered_json j = *state;
    // ordered_json keeps members in the order they were added, so the first ten characters of the
    // dump show that groups is written first.
    EXPECT_EQ(j.dump().substr(0, 10), R"({"groups":)");
    // Empty lists must still be arrays on the wire. A null here would break a reader that iterates
    // over them.
    EXPECT_TRUE(j["entries"].is_array());
    EXPECT_TRUE(j["settings"].is_array());
}

// Emptying the table does not bring the defaults back while the catalogue is open; that happens
// when a catalogue is opened and finds no group. The ids go on at 4 to 6, since an AUTOINCREMENT
// key does not hand out a used id again, so a stale reference to group 1 cannot hit a new group.
TEST_F(CatalogTest, DeletingEveryGroupReseedsOnNextStartWithFreshIds) {
    for (std::int64_t id = 1; id <= 3; ++id) ASSERT_TRUE(catalog->deleteGroup(id));
    ASSERT_TRUE(catalog->getState()->groups.empty());
    catalog.reset();
    auto reopened = Catalog::open(dbPath());
    ASSERT_TRUE(reopened);
    const auto state = (*reopened)->getState();
    ASSERT_EQ(state->groups.size(), 3u);
    EXPECT_EQ(state->groups[0].id, 4);
    EXPECT_EQ(state->groups[2].id, 6);
    EXPECT_EQ(state->groups[1].name, "服务器");
}

// The SQL type a field's column has.
template <typename T>
std::string columnType() {
    // bool is an integral type as well, so a flag such as showTerminal is expected as INTEGER.
    // Strings, lists and enums fall to TEXT; a floating-point field would too, so adding one needs
    // a further case here.
    return std::is_integral_v<T> ? "INTEGER" : "TEXT";
}

// The schema the migration made in the database at path is the one the
// records' field lists describe: each stored record's table has exactly its
// list's columns, with their types; a column no generic statement writes can
// be left out of an INSERT; no table is without a list.
template <typename... Records>
void expectSchemaIsTheFieldLists(const std::string& path) {
    SQLite::Database db(path);
    std::set<std::string> tables;
    // SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings along, have no
    // field list and are filtered out by name.
    SQLite::Statement list(
        db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (list.executeStep()) tables.insert(list.getColumn(0).getString());
    // Comparing whole sets works in both directions: a record whose table was not created fails,
    // and so does a table that no record describes.
    EXPECT_EQ(tables, std::set<std::string>{RecordFields<Records>::table...});

    // The record type is handed to the lambda through an empty std::type_identity value. The fold
    // expression at the end can then run the check once per record type without constructing a
    // record.
    const auto check = [&db]<typename Record>(std::type_identity<Record>) {
        const std::string table = RecordFields<Record>::table;
        std::map<std::string, std::string> actual;
        std::set<std::string> omissible;  // a key, a default or NULL allowed
        SQLite::Statement info(db, "PRAGMA table_info(" + table + ")");
        while (info.executeStep()) {
            const std::string name = info.getColumn("name").getString();
            actual[name] = info.getColumn("type").getString();
            if (info.getColumn("pk").getInt() != 0 || !info.getColumn("dflt_value").isNull() ||
                info.getColumn("notnull").getInt() == 0) {
                omissible.insert(name);
            }
        }
        std::map<std::string, std::string> expected;
        forEachField<Record>([&](const auto& f) {
            // A field without a column is not stored under its own name, so the table has nothing
            // to be compared with.
            if (f.column == nullptr) return;
            using T = std::remove_cvref_t<decltype(std::declval<Record&>().*(f.member))>;
            // The expected type is derived from the C++ member itself, so changing a member from a
            // string to an integer without a matching migration fails here.
            expected[f.column] = columnType<T>();
            // An INSERT built from the field list leaves such a column out. If the column were NOT
            // NULL without a default, each of those inserts would fail.
            if (f.written == Written::Never) {
                EXPECT_TRUE(omissible.contains(f.column)) << table << "." << f.column;
            }
        });
        // Maps compare by column name, so the order of the columns does not count. An upgraded
        // table gets new columns at its end, where a fresh one may have them elsewhere.
        EXPECT_EQ(actual, expected) << table;
    };
    (check(std::type_identity<Records>{}), ...);
}

// The one list of stored records: a record with a new table must be added here, or the comparison
// of table names fails. A plain call without template arguments lands in this overload, since a
// non-template is preferred to the template with an empty pack.
void expectSchemaIsTheFieldLists(const std::string& path) {
    expectSchemaIsTheFieldLists<Group, Entry, Setting, RunRecord>(path);
}

// This is the fresh file. The migration tests end with the same check, so a new and an upgraded
// database must arrive at the same columns, whichever way they got there.
TEST_F(CatalogTest, SchemaIsTheRecordsFieldLists) {
    expectSchemaIsTheFieldLists(dbPath());
}

TEST(Migration, OldSchemaGainsColumnsAndKeepsRows) {
    TempDir dir;
    const std::string path = (dir / "talvane.db").string();
    {
        // This schema has no icon for groups, no click columns or index for entries, and neither a
        // settings nor a run history table. The raw connection lives in its own block, so it is
        // closed before the catalogue opens the file.
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(R"sql(
            CREATE TABLE groups (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
                sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
            CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, group_id INTEGER NOT NULL,
                name TEXT NOT NULL, icon TEXT NOT NULL DEFAULT 'Terminal', script_path TEXT NOT NULL,
                working_directory TEXT NOT NULL DEFAULT '', arguments TEXT NOT NULL DEFAULT '',
                show_terminal INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0,
                created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
                FOREIGN KEY(group_id) REFERENCES groups(id) ON DELETE CASCADE);
            INSERT INTO groups(name, sort_order, created_at, updated_at) VALUES('旧分组', 0, 't', 't');
            INSERT INTO entries(group_id, name, script_path, show_terminal, created_at, updated_at)
                VALUES(1, '旧入口', 'ls', 1, 't', 't');
        )sql");
    }
    for (int start = 0; start < 2; ++start) {  // the second start changes nothing
        auto catalog = Catalog::open(path);
        ASSERT_TRUE(catalog) << catalog.error().message;
        const auto state = (*catalog)->getState();
        ASSERT_TRUE(state);
        // Still one group: the defaults are seeded into an empty table, so a user who kept a
        // single group does not get three more after an upgrade.
        ASSERT_EQ(state->groups.size(), 1u);
        EXPECT_EQ(state->groups[0].name, "旧分组");
        EXPECT_EQ(state->groups[0].icon, "Folder");
        ASSERT_EQ(state->entries.size(), 1u);
        // Rows written before a column existed read with its default, here a count of 0 and an
        // empty time, while show_terminal keeps the 1 it was stored with.
        EXPECT_EQ(state->entries[0].clickCount, 0);
        EXPECT_EQ(state->entries[0].lastClickedAt, "");
        EXPECT_TRUE(state->entries[0].showTerminal);
        EXPECT_TRUE(state->entries[0].parameters.empty());
        EXPECT_TRUE(state->entries[0].environment.empty());
    }
    SQLite::Database db(path);
    // An index is not part of the column comparison at the end of this test, so its creation by
    // the upgrade is looked up by name.
    SQLite::Statement q(
        db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_entries_click_count'");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 1);
    // The run history arrived with the upgrade, empty, and works for old entries.
    SQLite::Statement history(db,
                              "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('run_history', "
                              "'idx_run_history_entry')");
    ASSERT_TRUE(history.executeStep());
    // Two rows are the table and its index. With the index missing the count would be 1, and
    // queries would still work, just slowly, so no other check here would notice.
    EXPECT_EQ(history.getColumn(0).getInt(), 2);
    history.reset();
    auto catalog = Catalog::open(path);
    ASSERT_TRUE(catalog);
    RunRecord record;
    // The record needs an entry that exists, as the foreign key refuses others. Entry 1 is the row
    // inserted under the old schema, which shows that old ids can be referred to from the new
    // table.
    record.entryId = 1;
    record.entryName = "旧入口";
    record.status = RunStatus::Success;
    ASSERT_TRUE((*catalog)->addRunRecord(record));
    const auto records = (*catalog)->runHistory(1, 0);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0].entryName, "旧入口");
    // catalog is a Result around a unique_ptr, so this resets the pointer inside it and destroys
    // the Catalog before the schema is read through a raw connection.
    catalog->reset();
    expectSchemaIsTheFieldLists(path);
}

// A catalogue of the schema before entries took input: its entries read with
// empty lists, its run records with no parameter values ({} on the wire).
TEST(Migration, CatalogueWithoutEntryInputOpensUnchanged) {
    TempDir dir;
    const std::string path = (dir / "talvane.db").string();
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // This schema already has icons, click counts, settings and a run history. It has no
        // columns for an entry's parameters, environment and schedule, nor for a run's parameter
        // values and origin, so those are what the upgrade must supply.
        db.exec(R"sql(
            CREATE TABLE groups (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
                icon TEXT NOT NULL DEFAULT 'Folder', sort_order INTEGER NOT NULL DEFAULT 0,
                created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
            CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, group_id INTEGER NOT NULL,
                name TEXT NOT NULL, icon TEXT NOT NULL DEFAULT 'Terminal', script_path TEXT NOT NULL,
                working_directory TEXT NOT NULL DEFAULT '', arguments TEXT NOT NULL DEFAULT '',
                show_terminal INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0,
                click_count INTEGER NOT NULL DEFAULT 0, last_clicked_at TEXT NOT NULL DEFAULT '',
                created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
                FOREIGN KEY(group_id) REFERENCES groups(id) ON DELETE CASCADE);
            CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
            CREATE TABLE run_history (id INTEGER PRIMARY KEY AUTOINCREMENT,
                entry_id INTEGER NOT NULL, entry_name TEXT NOT NULL DEFAULT '',
                started_at TEXT NOT NULL DEFAULT '', ended_at TEXT NOT NULL DEFAULT '',
                status TEXT NOT NULL, exit_code INTEGER NOT NULL DEFAULT -1,
                duration_ms INTEGER NOT NULL DEFAULT 0, error TEXT NOT NULL DEFAULT '',
                output TEXT NOT NULL DEFAULT '',
                FOREIGN KEY(entry_id) REFERENCES entries(id) ON DELETE CASCADE);
            INSERT INTO groups(name, sort_order, created_at, updated_at) VALUES('组', 0, 't', 't');
            INSERT INTO entries(group_id, name, script_path, arguments, created_at, updated_at)
                VALUES(1, '旧', 'ls', '-l {x}', 't', 't');
            INSERT INTO run_history(entry_id, entry_name, status) VALUES(1, '旧', 'success');
        )sql");
    }
    for (int start = 0; start < 2; ++start) {  // the second start changes nothing
        auto catalog = Catalog::open(path);
        ASSERT_TRUE(catalog) << catalog.error().message;
        const auto entry = (*catalog)->getEntry(1);
        ASSERT_TRUE(entry);
        // The arguments are kept as typed. {x} looks like a placeholder, but no parameter of that
        // name is declared, and the upgrade neither invents one nor removes the braces.
        EXPECT_EQ(entry->arguments, "-l {x}");
        EXPECT_TRUE(entry->parameters.empty());
        EXPECT_TRUE(entry->environment.empty());
        // The entry is checked on the wire as well as in memory: a list that is empty in C++ could
        // still be written as null.
        const nlohmann::ordered_json wire = *entry;
        EXPECT_EQ(wire.at("parameters"), nlohmann::ordered_json::array());
        EXPECT_EQ(wire.at("environment"), nlohmann::ordered_json::array());
        // Nor had its entries schedules.
        EXPECT_EQ(wire.at("schedule"), "");
        EXPECT_EQ(wire.at("nextRun"), "");
        const auto records = (*catalog)->runHistory(1, 0);
        ASSERT_TRUE(records);
        // One record on both passes: the run stored under the old schema survives, and opening the
        // file a second time neither drops nor doubles it.
        ASSERT_EQ(records->size(), 1u);
        EXPECT_TRUE((*records)[0].parameters.items.empty());
        EXPECT_EQ(nlohmann::json::parse(toJson((*records)[0])).at("parameters"),
                  nlohmann::json::object());
        // Runs recorded before origins were kept were the window's.
        EXPECT_EQ((*records)[0].origin, RunOrigin::Window);
        EXPECT_EQ(nlohmann::json::parse(toJson((*records)[0])).at("origin"), "window");
    }
    expectSchemaIsTheFieldLists(path);
}

TEST_F(CatalogTest, RunRecordsKeepTheirOriginAndSkippedStatus) {
    // Three pairs cover each of the origins window, command and schedule, with a different status
    // each time. Origin and status are stored separately, so mixing them up would show in at least
    // one row.
    const std::tuple<RunOrigin, RunStatus, const char*, const char*> cases[] = {
        {RunOrigin::Window, RunStatus::Success, "window", "success"},
        {RunOrigin::Command, RunStatus::Failed, "command", "failed"},
        {RunOrigin::Schedule, RunStatus::Skipped, "schedule", "skipped"},
    };
    auto entry =
        catalog->createEntry(EntryInput{1, "计划", "", "/bin/true", "", "", false, {}, {}, ""});
    ASSERT_TRUE(entry);
    for (const auto& [origin, status, originText, statusText] : cases) {
        RunRecord record;
        record.entryId = entry->id;
        record.entryName = entry->name;
        record.status = status;
        record.origin = origin;
        ASSERT_TRUE(catalog->addRunRecord(record));
        // A limit of 1 answers the newest record. Each pass therefore sees the one it has just
        // added, although the earlier ones are still stored for the same entry.
        const auto records = catalog->runHistory(entry->id, 1);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 1u);
        EXPECT_EQ((*records)[0].origin, origin);
        EXPECT_EQ((*records)[0].status, status);
        // The enum values above show that reading reverses writing. The texts checked here are
        // what the page receives, so they cannot be renamed on one side alone.
        const auto wire = nlohmann::json::parse(toJson((*records)[0]));
        EXPECT_EQ(wire.at("origin"), originText);
        EXPECT_EQ(wire.at("status"), statusText);
    }
}

TEST_F(CatalogTest, EntryInputIsStoredInOrderWithoutSecretValues) {
    EntryInput input{1, "部署", "", "/bin/true", "", "--to {target}", false, {}, {}, ""};
    // Names and labels are trimmed, so " target " is stored as target, while the default value "
    // spaced  " keeps its spaces. A secret's default is dropped, and so are choices given for a
    // parameter that is not a choice.
    input.parameters = {{" target ", " 目标 ", "choice", "prod", {"prod", "test"}, true},
                        {"token", "口令", "secret", "not kept", {}, false},
                        {"note", "备注", "text", "  spaced  ", {"dropped"}, false}};
    // A plain variable's value is kept literally, spaces and $HOME included. MODE goes in with
    // valueSet false and comes out true; API_KEY comes out with valueSet true but an empty value,
    // which tells the page that a value exists without showing it.
    input.environment = {{"MODE", "  literal $HOME  ", false, false},
                         {"API_KEY", "secret-value-123", true, true}};
    auto created = catalog->createEntry(input);
    ASSERT_TRUE(created) << created.error().message;
    // The same entry is read three ways: as the answer to its creation, by id, and within the full
    // state. Input normalised in the answer but stored raw would differ between them.
    for (const Entry& e :
         {*created, *catalog->getEntry(created->id), catalog->getState()->entries[0]}) {
        // The JSON is compared as text, so the order of the keys and the three parameters' order
        // in the list are part of the check.
        EXPECT_EQ(
            toJson(e.parameters),
            R"([{"name":"target","label":"目标","kind":"choice","defaultValue":"prod","choices":["prod","test"],"required":true},)"
            R"({"name":"token","label":"口令","kind":"secret","defaultValue":"","choices":[],"required":false},)"
            R"({"name":"note","label":"备注","kind":"text","defaultValue":"  spaced  ","choices":[],"required":false}])");
        EXPECT_EQ(toJson(e.environment),
                  R"([{"name":"MODE","value":"  literal $HOME  ","secret":false,"valueSet":true},)"
                  R"({"name":"API_KEY","value":"","secret":true,"valueSet":true}])");
    }
    // The secret's value is nowhere in the file.
    catalog.reset();
    // The write-ahead log is searched too, since a committed row can stay there until a checkpoint
    // copies it to the main file. SQLite normally removes the log when the last connection closes;
    // a file that is not there reads as empty and passes.
    for (const std::string& file : {dbPath(), dbPath() + "-wal"}) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("secret-value-123"), std::string::npos) << file;
        EXPECT_EQ(bytes.find("not kept"), std::string::npos) << file;
    }
}

TEST_F(CatalogTest, EntryInputValidationMessages) {
    using P = Parameter;
    using V = EnvironmentVariable;
    // Each case breaks one rule in an otherwise valid entry, so the message can be traced to that
    // rule. "a" and " a" count as duplicates because names are trimmed before they are compared,
    // and 名 is refused because a letter outside ASCII does not count as one here.
    const struct {
        std::vector<P> parameters;
        std::vector<V> environment;
        const char* message;
    } cases[] = {
        {{{"1st", "a", "text", "", {}, false}},
         {},
         "参数名称只能包含字母、数字和下划线，且不能以数字开头"},
        {{{"a-b", "a", "text", "", {}, false}},
         {},
         "参数名称只能包含字母、数字和下划线，且不能以数字开头"},
        {{{"", "a", "text", "", {}, false}},
         {},
         "参数名称只能包含字母、数字和下划线，且不能以数字开头"},
        {{{"名", "a", "text", "", {}, false}},
         {},
         "参数名称只能包含字母、数字和下划线，且不能以数字开头"},
        {{{"a", "x", "text", "", {}, false}, {" a", "y", "file", "", {}, false}},
         {},
         "参数名称不能重复"},
        {{{"a", " \t", "text", "", {}, false}}, {}, "参数标签不能为空"},
        {{{"a", "A", "choice", "", {}, false}}, {}, "选项参数至少需要一个选项"},
        {{{"a", "A", "choice", "c", {"x", "y"}, false}}, {}, "默认值必须是选项之一"},
        {{{"a", "A", "number", "", {}, false}}, {}, "参数类型不正确：number"},
        {{}, {{"9X", "", false, true}}, "环境变量名称只能包含字母、数字和下划线，且不能以数字开头"},
        {{},
         {{"A B", "", false, true}},
         "环境变量名称只能包含字母、数字和下划线，且不能以数字开头"},
        {{}, {{"X", "1", false, true}, {"X", "2", true, true}}, "环境变量名称不能重复"},
    };
    for (const auto& c : cases) {
        // Group 1, the name and the path are valid, so the entry's own checks pass and the error
        // must come from its parameters or environment.
        EntryInput input{1, "n", "", "/bin/true", "", "", false, c.parameters, c.environment, ""};
        const auto created = catalog->createEntry(input);
        ASSERT_FALSE(created) << c.message;
        EXPECT_EQ(created.error().message, c.message);
        EXPECT_EQ(created.error().kind, ErrorKind::Invalid);
    }
    // A refused creation leaves no row behind. After all the cases the catalogue is still without
    // entries.
    EXPECT_TRUE(catalog->getState()->entries.empty());
    // Names are case-sensitive; a parameter and a variable may share one.
    EXPECT_TRUE(catalog->createEntry(
        {1,
         "n",
         "",
         "/bin/true",
         "",
         "",
         false,
         {{"a", "A", "text", "", {}, false}, {"A", "B", "directory", "", {}, true}},
         {{"a", "", false, true}, {"_A1", "x", false, true}},
         ""}));
}

TEST(DataFolder, LocationRules) {
    TempDir dir;
    {
        // None of a, a/b and a/b/c exists yet. Asking for the path creates the missing levels, so
        // the database can be opened at the answer straight away.
        ScopedEnv env("TALVANE_DATA_DIR", (dir / "a/b/c").c_str());
        auto path = defaultDatabasePath();
        ASSERT_TRUE(path) << path.error().message;
        EXPECT_EQ(*path, (dir / "a/b/c/talvane.db").string());
        struct stat st {};
        ASSERT_EQ(::stat((dir / "a/b/c").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    {
        // A regular file stands where the folder should be. The call fails instead of answering a
        // path that could not be opened, and the message names the place and the reason.
        const auto file = dir.write("plain", "x");
        ScopedEnv env("TALVANE_DATA_DIR", file.c_str());
        auto path = defaultDatabasePath();
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().message,
                  "创建数据目录失败: mkdir " + file.string() + ": not a directory");
    }
    {
        // An empty TALVANE_DATA_DIR counts as not set, not as the current folder. The location
        // then falls back to .config below HOME.
        ScopedEnv env("TALVANE_DATA_DIR", "");
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", dir.path().c_str());
        auto path = defaultDatabasePath();
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, (dir / ".config/Talvane/talvane.db").string());
    }
    {
        ScopedEnv env("TALVANE_DATA_DIR", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        // With HOME empty as well there is nothing left to derive a folder from, so the call must
        // fail and not settle for a relative path.
        ScopedEnv home("HOME", "");
        auto path = defaultDatabasePath();
        ASSERT_FALSE(path);
        // rfind with start position 0 can match at the very beginning alone, so this is a test for
        // a prefix. The reason after the prefix is left open.
        EXPECT_EQ(path.error().message.rfind("获取系统配置目录失败: ", 0), 0u);
    }
}

// Returns the permission bits with setuid, setgid and sticky, without the file type, so that a
// comparison with 0700 is exact. The struct starts zeroed: when stat fails, the mode is 0 and
// matches none of the expected values.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Arguments often carry tokens: the catalogue is the user's alone.
TEST(DataFolder, FoldersWeCreateAndTheDatabaseFilesArePrivate) {
    TempDir dir;
    {
        ScopedEnv env("TALVANE_DATA_DIR", (dir / "made/by/us").c_str());
        auto path = defaultDatabasePath();
        ASSERT_TRUE(path) << path.error().message;
        auto opened = Catalog::open(*path);
        ASSERT_TRUE(opened) << opened.error().message;
        // Each level that had to be created is checked, not just the last one. A parent with the
        // default mode would let other users see what lies below it.
        for (const char* folder : {"made", "made/by", "made/by/us"}) {
            EXPECT_EQ(modeOf(dir / folder), 0700u) << folder;
        }
        // The log and shared memory files exist while the database is open, so their modes are
        // read before opened goes out of scope. The log holds copies of database pages and needs
        // the same protection as the main file.
        for (const char* file : {"talvane.db", "talvane.db-wal", "talvane.db-shm"}) {
            EXPECT_EQ(modeOf(dir / "made/by/us" / file), 0600u) << file;
        }
    }
    {
        // A folder the user made keeps its mode; an older, readable database
        // loses the rights of others.
        std::filesystem::create_directories(dir / "mine");
        // The mode is set explicitly, since the one a new folder gets depends on the umask of
        // whoever runs the tests.
        ASSERT_EQ(::chmod((dir / "mine").c_str(), 0755), 0);
        // SQLite takes an empty file for a new database, so opening it succeeds and the mode can
        // be checked on a file the catalogue did not create itself.
        const auto db = dir.write("mine/talvane.db", "");
        ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
        ScopedEnv env("TALVANE_DATA_DIR", (dir / "mine").c_str());
        auto path = defaultDatabasePath();
        ASSERT_TRUE(path) << path.error().message;
        auto opened = Catalog::open(*path);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_EQ(modeOf(dir / "mine"), 0755u);
        EXPECT_EQ(modeOf(db), 0600u);
    }
}

// Two instances started together on a fresh folder: both open, and the
// default groups are seeded once.
TEST(DataFolder, TwoInstancesStartingTogetherSeedOnce) {
    // Whether the two openings really overlap depends on the scheduler. Twenty rounds, each with a
    // new folder, give a seeding race many chances to show.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        const std::string path = (dir / "talvane.db").string();
        std::unique_ptr<Catalog> second;
        std::string secondError;
        // The thread stores its outcome and asserts nothing: a fatal assertion would leave the
        // lambda but not the test. Both variables are read after join(), so they need no lock.
        std::thread other([&] {
            auto opened = Catalog::open(path);
            if (opened) {
                second = std::move(*opened);
            } else {
                secondError = opened.error().message;
            }
        });
        auto first = Catalog::open(path);
        other.join();
        ASSERT_TRUE(first) << first.error().message;
        ASSERT_TRUE(second) << secondError;
        const auto state = (*first)->getState();
        ASSERT_TRUE(state) << state.error().message;
        // Had both instances found the table empty and seeded it, there would be six groups.
        EXPECT_EQ(state->groups.size(), 3u);
    }
}

// A reorder while another connection writes waits for it (busy timeout)
// instead of failing on the upgrade from its read.
TEST_F(CatalogTest, ReorderWaitsForASecondWriter) {
    const std::vector<std::int64_t> ids = groupOrder();
    ASSERT_EQ(ids.size(), 3u);
    // The other writer commits only once this thread is seen asleep in a
    // system call (SQLite's busy handler waiting for the lock), so the
    // reorder is known to have waited for it.
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    // The file starts with the number of the system call the thread is blocked in, or with the
    // word running. strtol turns that word into 0, which is neither of the two sleep calls
    // compared below.
    const std::string syscallFile = "/proc/self/task/" + std::to_string(self) + "/syscall";
    const auto asleep = [&] {
        const std::string call = testing::readText(syscallFile);
        const long number = std::strtol(call.c_str(), nullptr, 10);
        // Both numbers are accepted because the C library may implement a sleep with either call.
        return number == SYS_nanosleep || number == SYS_clock_nanosleep;
    };
    for (int round = 0; round < 5; ++round) {
        SQLite::Database other(dbPath(), SQLite::OPEN_READWRITE, 5000);
        // IMMEDIATE takes the write lock at once instead of at the first write. The lock is thus
        // held before the writer thread starts and before the reorder is tried.
        other.exec("BEGIN IMMEDIATE");
        // Sets the column to its own value: the transaction has written, yet no value changes that
        // the order check below could confuse with the reorder's work.
        other.exec("UPDATE groups SET updated_at = updated_at");
        std::atomic<bool> sawWait{false};
        std::thread writer([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
            // The assignment keeps the last observation, so after the loop sawWait tells whether
            // the wait was seen or the time ran out. In both cases the commit follows, so the
            // reorder does not stay blocked behind this transaction.
            while (!(sawWait = asleep()) && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            other.exec("COMMIT");
        });
        // With ids 1, 2, 3 the rounds ask for 2 1 3, then 3 2 1, then 1 3 2, and then start over.
        // Each order differs from the one before it, so a reorder that wrote nothing would be
        // noticed.
        const std::vector<std::int64_t> order = {ids[(round + 1) % 3], ids[round % 3],
                                                 ids[(round + 2) % 3]};
        const Status reordered = catalog->reorderGroups(order);
        writer.join();
        EXPECT_TRUE(sawWait) << "the reorder was never seen waiting for the lock";
        ASSERT_TRUE(reordered) << reordered.error().message;
        EXPECT_EQ(groupOrder(), order);
    }
}

TEST(DataFolder, UnopenableDatabaseFailsAtInitialisation) {
    TempDir dir;
    // SQLite creates a missing file but not a missing folder. Creating folders belongs to
    // defaultDatabasePath, so Catalog::open reports the failure with SQLite's own reason after its
    // prefix.
    auto opened = Catalog::open((dir / "missing/talvane.db").string());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "初始化数据库失败: unable to open database file");
}

TEST_F(CatalogTest, GroupOperationsNormaliseAndCheck) {
    // The ideographic space U+3000 is trimmed like a tab, which matters for names typed with a
    // Chinese input method. An icon that is blank after trimming becomes Folder.
    auto created = catalog->createGroup({"\u3000 工具 \t", "  "});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "工具");
    EXPECT_EQ(created->icon, "Folder");
    // The seeded groups hold the positions 0 to 2, so the new one goes to 3.
    EXPECT_EQ(created->sortOrder, 3);

    // Positions follow the largest sort order, whatever gaps lie below.
    ASSERT_TRUE(catalog->reorder("groups", 0, {}));
    SQLite::Database raw(dbPath(), SQLite::OPEN_READWRITE);
    // The four groups held 0 to 3; group 2 now holds 5. The next position is the largest plus one,
    // 6, where counting the rows would give 4, a place before group 2.
    raw.exec("UPDATE groups SET sort_order = 5 WHERE id = 2");
    EXPECT_EQ(catalog->createGroup({"x", "emoji:🚀"})->sortOrder, 6);

    const auto before = *catalog->getState();
    // An update with unchanged values must keep the position and the creation time, which are not
    // part of the input and would be lost if the row were written anew.
    auto same = catalog->updateGroup(1, {"开发", "Folder"});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->sortOrder, before.groups[0].sortOrder);
    EXPECT_EQ(same->createdAt, before.groups[0].createdAt);

    // The calls run while this table is being initialised, one row after another, and the loop
    // below just looks at their outcomes. toStatus drops the returned group, so calls with
    // different result types fit one column.
    const struct {
        const char* what;
        Status status;
        const char* message;
    } failures[] = {
        {"create empty", toStatus(catalog->createGroup({" \u3000", "x"})), "分组名称不能为空"},
        {"update empty", toStatus(catalog->updateGroup(1, {"", ""})), "分组名称不能为空"},
        {"update missing", toStatus(catalog->updateGroup(99, {"n", ""})), "分组不存在"},
        {"delete missing", catalog->deleteGroup(99), "分组不存在"},
    };
    for (const auto& f : failures) {
        ASSERT_FALSE(f.status) << f.what;
        EXPECT_EQ(f.status.error().message, f.message) << f.what;
    }
    // The three seeded groups and the two created above; none of the four failed calls added or
    // removed one.
    EXPECT_EQ(catalog->getState()->groups.size(), 5u);
}

// The entry in group 2 is the control: it shows that the deletion is limited to the entries of the
// deleted group and does not empty the table.
TEST_F(CatalogTest, DeletingAGroupDeletesItsEntries) {
    addEntry(1);
    addEntry(2);
    ASSERT_TRUE(catalog->deleteGroup(1));
    const auto state = catalog->getState();
    ASSERT_EQ(state->entries.size(), 1u);
    EXPECT_EQ(state->entries[0].groupId, 2);
}

TEST_F(CatalogTest, EntryValidationOrderAndMessages) {
    // Each case mends the fault the previous one was refused for. Group 99 is wrong in all three,
    // yet it is reported last, after the name and then the path have been accepted.
    const struct {
        EntryInput input;
        const char* message;
    } cases[] = {
        {{99, " ", "", "", "", "", false, {}, {}, ""}, "入口名称不能为空"},
        {{99, "n", "", " \u3000", "", "", false, {}, {}, ""}, "脚本路径或命令不能为空"},
        {{99, "n", "", "ls", "", "", false, {}, {}, ""}, "所属分组不存在"},
    };
    for (const auto& c : cases) {
        auto created = catalog->createEntry(c.input);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().message, c.message);
        // Entry 12345 does not exist, and still the input's fault is reported, the missing group
        // included. Both operations therefore answer the same message for the same input.
        auto updated = catalog->updateEntry(12345, c.input);  // validated before lookup
        ASSERT_FALSE(updated);
        EXPECT_EQ(updated.error().message, c.message);
    }
    auto missing = catalog->updateEntry(12345, {1, "n", "", "ls", "", "", false, {}, {}, ""});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "入口不存在");

    // Surrounding spaces are removed from name, path, folder and arguments, and the blank icon
    // becomes Terminal. The tilde stays as typed: it is not expanded when the entry is stored.
    auto e =
        catalog->createEntry({1, " 名称 ", "\t", " ~/a.sh ", " /tmp ", " -v ", true, {}, {}, ""});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "名称");
    EXPECT_EQ(e->icon, "Terminal");
    EXPECT_EQ(e->scriptPath, "~/a.sh");
    EXPECT_EQ(e->workingDirectory, "/tmp");
    EXPECT_EQ(e->arguments, "-v");
    EXPECT_TRUE(e->showTerminal);
    EXPECT_EQ(e->clickCount, 0);
    EXPECT_EQ(e->lastClickedAt, "");
    const nlohmann::ordered_json j = *e;
    // The column holds 0 or 1, but the page must get true or false.
    EXPECT_TRUE(j["showTerminal"].is_boolean());
    // The number of keys is taken from the contract file, so a field added to the record or to the
    // contract alone fails here.
    EXPECT_EQ(j.size(), contractKeyCount("Entry"));
    EXPECT_EQ(catalog->getEntry(e->id)->createdAt, e->createdAt);
}

TEST_F(CatalogTest, PositionsUpdateAndMoveRules) {
    std::vector<Entry> g1;
    for (int i = 0; i < 4; ++i) g1.push_back(addEntry(1));
    EXPECT_EQ(g1[3].sortOrder, 3);
    // Positions are counted within a group. Group 1 is at 3 already, and the first entry of group
    // 3 still gets 0.
    EXPECT_EQ(addEntry(3).sortOrder, 0);
    ASSERT_TRUE(catalog->deleteEntry(g1[1].id));  // gaps stay
    // The places left are 0, 2 and 3. The new entry goes after the largest, to 4, and does not
    // fill the hole at 1.
    EXPECT_EQ(addEntry(1).sortOrder, 4);

    // Keeping the group keeps the position; changing it puts the entry last.
    auto kept = catalog->updateEntry(g1[2].id, {1, "renamed", "", "ls", "", "", false, {}, {}, ""});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->sortOrder, 2);
    EXPECT_EQ(kept->name, "renamed");
    EXPECT_EQ(kept->createdAt, g1[2].createdAt);
    auto moved =
        catalog->updateEntry(g1[2].id, {3, "renamed", "", "ls", "", "", false, {}, {}, ""});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->groupId, 3);
    // Group 3 held one entry at 0, so the entry that moves in is put at 1. Its old place 2 means
    // nothing in the new group.
    EXPECT_EQ(moved->sortOrder, 1);

    // MoveEntry to its own group writes nothing.
    auto same = catalog->moveEntry(g1[0].id, 1);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->updatedAt, g1[0].updatedAt);
    auto toTwo = catalog->moveEntry(g1[0].id, 2);
    ASSERT_TRUE(toTwo);
    EXPECT_EQ(toTwo->groupId, 2);
    // Group 2 was empty, so the entry that moves there starts the numbering at 0.
    EXPECT_EQ(toTwo->sortOrder, 0);

    auto badGroup = catalog->moveEntry(g1[0].id, 99);
    ASSERT_FALSE(badGroup);
    EXPECT_EQ(badGroup.error().message, "所属分组不存在");
    auto badEntry = catalog->moveEntry(999, 99);  // entry checked before group
    ASSERT_FALSE(badEntry);
    EXPECT_EQ(badEntry.error().message, "入口不存在");
    auto del = catalog->deleteEntry(999);
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error().message, "入口不存在");
    EXPECT_EQ(del.error().kind, ErrorKind::NotFound);
}

TEST_F(CatalogTest, ADuplicateIsTheEntryWithoutSecretValuesRightAfterIt) {
    // Each optional part is filled in, down to the daily schedule, so that a field the copy
    // forgets makes a visible difference.
    EntryInput input{1,    "部署", "Rocket", "/srv/deploy.sh", "/srv", "--to {target}",
                     true, {},     {},       "daily"};
    input.parameters = {{"target", "目标", "choice", "prod", {"prod", "test"}, true}};
    input.environment = {{"MODE", "fast", false, false}, {"TOKEN", "s3cret", true, true}};
    auto original = catalog->createEntry(input);
    ASSERT_TRUE(original) << original.error().message;
    // Gives the original a click count and a time, without which the zero and the empty text
    // expected of the copy would prove nothing.
    ASSERT_TRUE(catalog->recordEntryClick(original->id, "2026-01-02T03:04:05Z"));
    // This entry sits directly after the original and has to make room. The one in group 2 has to
    // stay where it is.
    const Entry after = addEntry(1, "之后");
    const Entry elsewhere = addEntry(2, "别组");

    auto copy = catalog->duplicateEntry(original->id);
    ASSERT_TRUE(copy) << copy.error().message;
    // The copy has the newest id although it is not last in its group: the list follows
    // sort_order, and the id plays no part in the place.
    EXPECT_GT(copy->id, elsewhere.id);
    EXPECT_EQ(copy->name, "部署 副本");
    EXPECT_EQ(copy->clickCount, 0);
    EXPECT_EQ(copy->lastClickedAt, "");
    // The secret variable is copied by name, without a value and with valueSet false, so the user
    // is asked to enter the secret again for the copy.
    EXPECT_EQ(toJson(copy->environment),
              R"([{"name":"MODE","value":"fast","secret":false,"valueSet":true},)"
              R"({"name":"TOKEN","value":"","secret":true,"valueSet":false}])");
    // What it reads back as is what it was answered with; the rest is the original's.
    Entry expected = *catalog->getEntry(original->id);
    // The expectation starts from the original and replaces just what may differ. A field added to
    // the entry later is then covered without a change here, and fails if duplicateEntry leaves it
    // out.
    expected.id = copy->id;
    expected.name = "部署 副本";
    expected.environment = copy->environment;
    expected.sortOrder = 1;
    expected.clickCount = 0;
    expected.lastClickedAt = "";
    expected.createdAt = copy->createdAt;
    expected.updatedAt = copy->updatedAt;
    // The answer and the stored row are compared separately, as either could be right while the
    // other is not.
    EXPECT_EQ(toJson(*copy), toJson(expected));
    EXPECT_EQ(toJson(*catalog->getEntry(copy->id)), toJson(expected));
    EXPECT_EQ(entryPositions(1), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                     {original->id, 0}, {copy->id, 1}, {after.id, 2}}));
    EXPECT_EQ(entryPositions(2),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{elsewhere.id, 0}}));

    auto missing = catalog->duplicateEntry(999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "入口不存在");
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

TEST_F(CatalogTest, ADuplicateTakesThePlaceAfterItsOriginal) {
    // Places (sort_order) of a group's entries a, b, c, d before; which one is
    // copied; the order after, with the places that moved.
    const struct {
        // With the places 0, 1, 5, 6 and a copied, the copy takes 1 and b gives way to 2; c at 5
        // is already beyond that, so c and d do not move. With 0, 0, 0, 1 and b copied, the copy
        // takes 1, c follows at 2 and d is pushed from 1 to 3, while a keeps 0.
        std::vector<std::int64_t> places;
        std::size_t copied;
        std::vector<std::pair<std::string, std::int64_t>> after;
    } cases[] = {
        {{0, 1, 2, 3}, 0, {{"a", 0}, {"a 副本", 1}, {"b", 2}, {"c", 3}, {"d", 4}}},
        {{0, 1, 2, 3}, 3, {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"d 副本", 4}}},
        // A gap further down stays.
        {{0, 1, 5, 6}, 0, {{"a", 0}, {"a 副本", 1}, {"b", 2}, {"c", 5}, {"d", 6}}},
        {{0, 2, 3, 4}, 0, {{"a", 0}, {"a 副本", 1}, {"b", 2}, {"c", 3}, {"d", 4}}},
        // Equal places (ordered by id): those after the copied one still come after its copy.
        {{0, 0, 0, 1}, 1, {{"a", 0}, {"b", 0}, {"b 副本", 1}, {"c", 2}, {"d", 3}}},
        {{0, 0, 0, 0}, 0, {{"a", 0}, {"a 副本", 1}, {"b", 2}, {"c", 3}, {"d", 4}}},
    };
    // Each case works in a group of its own, so the rows left by earlier cases cannot shift its
    // places.
    for (const auto& c : cases) {
        auto group = catalog->createGroup({"排序", ""});
        ASSERT_TRUE(group);
        std::vector<Entry> entries;
        for (const char* name : {"a", "b", "c", "d"}) entries.push_back(addEntry(group->id, name));
        {
            // Equal places do not come from appending, which hands out 0 to 3 here, so the wanted
            // ones are written directly. The block closes this connection before the catalogue
            // writes again.
            SQLite::Database db(dbPath(), SQLite::OPEN_READWRITE);
            SQLite::Statement set(db, "UPDATE entries SET sort_order = ? WHERE id = ?");
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // A prepared statement must be reset before new values can be bound to it. On the
                // first pass, before it has run, this has no effect.
                set.reset();
                set.bind(1, c.places[i]);
                set.bind(2, entries[i].id);
                set.exec();
            }
        }
        auto copy = catalog->duplicateEntry(entries[c.copied].id);
        ASSERT_TRUE(copy) << copy.error().message;
        std::vector<std::pair<std::string, std::int64_t>> order;
        const auto state = catalog->getState();
        ASSERT_TRUE(state) << state.error().message;
        for (const Entry& e : state->entries) {
            if (e.groupId == group->id) order.emplace_back(e.name, e.sortOrder);
        }
        // Prints the places and the copied index, since the cases share one comparison and could
        // not be told apart from its failure text.
        EXPECT_EQ(order, c.after) << "copied " << c.copied << " of "
                                  << ::testing::PrintToString(c.places);
    }
}

TEST_F(CatalogTest, ClickRecordingLeavesUpdatedAtAlone) {
    const Entry e = addEntry(1);
    ASSERT_TRUE(catalog->recordEntryClick(e.id, "2026-01-02T03:04:05Z"));
    ASSERT_TRUE(catalog->recordEntryClick(e.id, "2026-01-02T03:04:06Z"));
    const auto read = catalog->getEntry(e.id);
    // Each call adds one to the count, whereas the time is replaced by the latest one given. The
    // caller supplies that time, which lets the test use fixed values.
    EXPECT_EQ(read->clickCount, 2);
    EXPECT_EQ(read->lastClickedAt, "2026-01-02T03:04:06Z");
    EXPECT_EQ(read->updatedAt, e.updatedAt);
    const auto missing = catalog->recordEntryClick(999, "t");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "入口不存在");
}

// A database file removed or replaced while open: every write is refused (it
// would go into the unlinked file and be lost); reads go on.
TEST_F(CatalogTest, WritesAreRefusedOnceTheFileIsGone) {
    const Entry e = addEntry(1);
    // Renaming leaves the open descriptor attached to the same file, so SQLite itself could go on
    // writing without an error. The catalogue has to notice by the path that the database is no
    // longer where it was opened.
    std::filesystem::rename(dbPath(), (dir / "moved.db").string());
    const std::string moved = "数据库文件已被移动或删除，无法保存更改";
    // The calls are stored as functions and run in the loop, after the rename. toStatus drops a
    // returned group or entry, which gives them one common signature.
    const std::vector<std::pair<const char*, std::function<Status()>>> writes = {
        {"createGroup",
         [&] {
             return toStatus(catalog->createGroup({"g", ""}));
         }},
        {"updateGroup",
         [&] {
             return toStatus(catalog->updateGroup(1, {"g", ""}));
         }},
        {"deleteGroup", [&] { return catalog->deleteGroup(3); }},
        {"createEntry",
         [&] {
             return toStatus(
                 catalog->createEntry({1, "n", "", "/bin/true", "", "", false, {}, {}, ""}));
         }},
        {"updateEntry",
         [&] {
             return toStatus(
                 catalog->updateEntry(e.id, {1, "n", "", "/bin/true", "", "", false, {}, {}, ""}));
         }},
        {"moveEntry", [&] { return toStatus(catalog->moveEntry(e.id, 2)); }},
        {"deleteEntry", [&] { return catalog->deleteEntry(e.id); }},
        {"recordEntryClick", [&] { return catalog->recordEntryClick(e.id, "t"); }},
        {"reorderGroups",
         [&] {
             return catalog->reorderGroups({3, 2, 1});
         }},
        {"reorderEntries", [&] { return catalog->reorderEntries(1, {e.id}); }},
    };
    for (const auto& [name, write] : writes) {
        const Status status = write();
        ASSERT_FALSE(status) << name;
        EXPECT_EQ(status.error().message, moved) << name;
        EXPECT_EQ(status.error().kind, ErrorKind::Storage) << name;
    }
    const auto state = catalog->getState();
    ASSERT_TRUE(state) << state.error().message;
    // The three groups and the one entry are still there although deleteGroup and deleteEntry were
    // among the calls, so the refusals came before a change and not after it.
    EXPECT_EQ(state->groups.size(), 3u);
    EXPECT_EQ(state->entries.size(), 1u);
}

TEST_F(CatalogTest, ReorderGroupsTable) {
    const struct {
        std::vector<std::int64_t> request;
        std::vector<std::int64_t> expected;  // empty = must fail
        const char* message;
    } cases[] = {
        {{3, 1}, {3, 1, 2}, nullptr},
        {{}, {3, 1, 2}, nullptr},
        {{2, 3, 1}, {2, 3, 1}, nullptr},
        {{1, 1, 99}, {}, "排序列表中存在重复项目"},
        {{99, 1, 1}, {}, "排序项目不存在或不属于当前分组"},
        {{2, 2}, {}, "排序列表中存在重复项目"},
    };
    std::vector<std::int64_t> last = groupOrder();
    // The cases build on each other: a success sets the order the next one starts from. {3, 1}
    // puts the named groups first and the unnamed 2 after them, and the empty list then keeps 3,
    // 1, 2. Ids are checked from left to right, so {1, 1, 99} reports the repetition and {99, 1,
    // 1} the unknown id.
    for (const auto& c : cases) {
        const auto status = catalog->reorderGroups(c.request);
        if (c.message) {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().message, c.message);
            // The valid ids before the faulty one must not have moved either: a reorder takes
            // effect as a whole or not at all.
            EXPECT_EQ(groupOrder(), last) << "failed reorder changed the order";
        } else {
            ASSERT_TRUE(status) << status.error().message;
            EXPECT_EQ(groupOrder(), c.expected);
            const auto groups = catalog->getState()->groups;
            for (std::size_t k = 0; k < groups.size(); ++k) {
                // A reorder renumbers the groups from 0 without gaps and gives them one common
                // time, including those the request did not name.
                EXPECT_EQ(groups[k].sortOrder, static_cast<std::int64_t>(k));
                EXPECT_EQ(groups[k].updatedAt, groups[0].updatedAt);
            }
            last = c.expected;
        }
    }
    // The kind is a text in this call, so an unknown one can be passed. It is refused even though
    // the empty list asks for no change.
    const auto kind = catalog->reorder("tags", 0, {});
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error().message, "不支持的排序类型");
}

TEST_F(CatalogTest, ReorderEntriesStaysInsideItsGroup) {
    const Entry a = addEntry(1), b = addEntry(1), c = addEntry(1), other = addEntry(2);
    ASSERT_TRUE(catalog->deleteEntry(b.id));  // leaves a gap
    // An empty request is not without effect: it keeps the order but renumbers, so the places 0
    // and 2 become 0 and 1.
    ASSERT_TRUE(catalog->reorderEntries(1, {}));
    EXPECT_EQ(entryPositions(1),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{a.id, 0}, {c.id, 1}}));
    // Naming c alone moves it to the front, and a, which was not named, follows.
    ASSERT_TRUE(catalog->reorderEntries(1, {c.id}));
    EXPECT_EQ(entryPositions(1),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{c.id, 0}, {a.id, 1}}));

    // The entry a is valid here, but one entry from another group makes the whole request fail.
    // The checks below show that neither group changed.
    const auto foreign = catalog->reorderEntries(1, {other.id, a.id});
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message, "排序项目不存在或不属于当前分组");
    EXPECT_EQ(entryPositions(1)[0].first, c.id);
    EXPECT_EQ(catalog->getEntry(other.id)->sortOrder, 0);

    const auto noGroup = catalog->reorderEntries(99, {});
    ASSERT_FALSE(noGroup);
    EXPECT_EQ(noGroup.error().message, "所属分组不存在");

    // An empty group and an empty request succeed.
    EXPECT_TRUE(catalog->reorderEntries(3, {}));
}

TEST_F(CatalogTest, ConcurrentCreatesLoseNothing) {
    // Eight threads with 25 entries each make 200. They share one Catalog and not just one file,
    // so this tests the locking inside the object.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Threads are spread over the groups by t % 3, so several of them append to the
                // same group at the same time.
                auto e = catalog->createEntry({1 + (t % 3),
                                               "e" + std::to_string(t) + "-" + std::to_string(i),
                                               "",
                                               "ls",
                                               "",
                                               "",
                                               false,
                                               {},
                                               {},
                                               ""});
                EXPECT_TRUE(e);
                // Reading in between, on every fifth pass, lets reads and writes meet on the
                // shared connection.
                if (i % 5 == 0) {
                    EXPECT_TRUE(catalog->getState());
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    const auto state = catalog->getState();
    ASSERT_EQ(state->entries.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::set<std::string> names;
    for (const auto& e : state->entries) names.insert(e.name);
    // Each name carries its thread and its number. With the total right, 200 different names mean
    // that no entry was stored twice in place of another.
    EXPECT_EQ(names.size(), state->entries.size());
}

// Several processes, each with its own connection to one catalogue, append
// groups and entries and move entries between groups at once: nothing is
// lost, the file is sound, and no two groups, and no two entries of one
// group, share a position.
TEST(CatalogProcesses, ConcurrentAppendsTakeDistinctPositions) {
    constexpr int kProcesses = 16;
    constexpr int kRounds = 20;  // each: a group, four entries, two moves, an edit
    TempDir dir;
    const std::string path = (dir / "talvane.db").string();
    {
        // Made (and seeded) before the children start, and closed: no child
        // inherits an open connection.
        auto made = Catalog::open(path);
        ASSERT_TRUE(made) << made.error().message;
    }
    // The children open their catalogues, then wait until the gate's write
    // end is closed, so that their writes overlap.
    auto gate = openPipe(O_CLOEXEC);
    ASSERT_TRUE(gate) << gate.error().message;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The parent notes the child and goes on forking. What follows in this loop runs in the
        // child, which leaves through _exit and does not return to the loop.
        if (pid != 0) {
            children.push_back(pid);
            continue;
        }
        // The child: at the first failure, one line on standard error and
        // status 1.
        gate->write.reset();
        // _exit skips the exit handlers and destructors inherited from the parent, so a child does
        // not report test results of its own. As failed does not return, the code after a check
        // can use the value.
        const auto failed = [](const std::string& what, const Error& error) {
            const std::string line = what + ": " + error.message + "\n";
            (void)!::write(2, line.data(), line.size());
            ::_exit(1);
        };
        const auto input = [](std::int64_t group, const std::string& name) {
            return EntryInput{group, name, "", "ls", "", "", false, {}, {}, ""};
        };
        auto opened = Catalog::open(path);
        if (!opened) failed("open", opened.error());
        Catalog& mine = **opened;
        char byte = 0;
        // Nothing is written to the pipe: the read returns 0 once the last write end is closed. A
        // negative result with EINTR means that a signal interrupted the wait, which then starts
        // again.
        while (::read(gate->read.get(), &byte, 1) < 0 && errno == EINTR) {
        }
        for (int r = 0; r < kRounds; ++r) {
            const std::string tag = std::to_string(p) + "-" + std::to_string(r);
            if (auto group = mine.createGroup({"g" + tag, ""}); !group)
                failed("createGroup", group.error());
            // Four entries appended to groups 1 and 2: two moved on to group
            // 3, one moved from group 1 to group 2 by an edit.
            std::int64_t ids[4] = {};
            for (int k = 0; k < 4; ++k) {
                // For k = 0 to 3 the groups are 1, 2, 1, 2. After the moves of ids[1] and ids[3]
                // and the edit of ids[2], a round leaves one entry in group 1, one in group 2 and
                // two in group 3, so places are taken by appending, moving and editing.
                auto e = mine.createEntry(input(1 + k % 2, tag + "-" + std::to_string(k)));
                if (!e) failed("createEntry", e.error());
                ids[k] = e->id;
            }
            for (const std::int64_t id : {ids[1], ids[3]}) {
                if (auto moved = mine.moveEntry(id, 3); !moved) failed("moveEntry", moved.error());
            }
            if (auto edited = mine.updateEntry(ids[2], input(2, tag + "-2")); !edited)
                failed("updateEntry", edited.error());
        }
        (void)mine.close();
        ::_exit(0);
    }
    // The gate opens when this copy and those of the children are closed, so the children start
    // writing at about the same time.
    gate->write.reset();
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit status, so WIFEXITED is tested before the status
        // is read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    // The writers have ended by now. The result is read through a plain connection, without the
    // catalogue's own code between the file and the checks.
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    // 16 processes with 20 rounds make 320, hence 323 groups with the seeded ones and 1280
    // entries. The first factor is widened, so the product is computed in 64 bits.
    constexpr std::int64_t kWritten = std::int64_t{kProcesses} * kRounds;
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM groups").getInt64(), 3 + kWritten);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM entries").getInt64(), 4 * kWritten);
    // Rows beyond the first at each position.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) - COUNT(DISTINCT sort_order) FROM groups").getInt64(),
              0)
        << "groups share a position";
    // Places 0, 1, 1, 2 give 4 - 3 = 1, one entry too many at a place. HAVING keeps the groups
    // with such a surplus, so a sound catalogue yields no row and the loop does not run.
    SQLite::Statement shared(db,
                             "SELECT group_id, COUNT(*) - COUNT(DISTINCT sort_order) FROM entries "
                             "GROUP BY group_id HAVING COUNT(*) > COUNT(DISTINCT sort_order)");
    while (shared.executeStep()) {
        ADD_FAILURE() << "group " << shared.getColumn(0).getInt64() << ": "
                      << shared.getColumn(1).getInt64() << " entries share a position";
    }
}

TEST_F(CatalogTest, OperationsAfterCloseFailCleanly) {
    // close() ends the database connection but not the object. Later calls, reads and writes
    // alike, must answer with an error, since a thread may still hold the catalogue during
    // shutdown.
    ASSERT_TRUE(catalog->close());
    const auto state = catalog->getState();
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().message, "database is closed");
    EXPECT_EQ(state.error().kind, ErrorKind::Storage);
    EXPECT_FALSE(catalog->createGroup({"x", ""}));
}

// Builds a record whose number n appears in the output and the duration, so a test can tell which
// run it got back. Success has exit code 0 and the other statuses 3; an error text is set for
// Failed alone.
RunRecord runRecord(std::int64_t entryId, RunStatus status, int n) {
    RunRecord r;
    r.entryId = entryId;
    r.entryName = "e";
    r.status = status;
    r.exitCode = status == RunStatus::Success ? 0 : 3;
    r.error = status == RunStatus::Failed ? "exit status 3" : "";
    r.output = "run " + std::to_string(n);
    r.startedAt = "2025-01-31T14:05:09.25Z";
    r.endedAt = "2025-01-31T14:05:10Z";
    r.durationMs = 750 + n;
    return r;
}

TEST_F(CatalogTest, RunHistoryKeepsTheNewestHundredPerEntry) {
    const std::int64_t busy = addEntry(1, "busy").id;
    const std::int64_t quiet = addEntry(1, "quiet").id;
    // This is the oldest record in the table. If the limit of 100 held for the whole table and not
    // per entry, the runs that follow would push it out.
    ASSERT_TRUE(catalog->addRunRecord(runRecord(quiet, RunStatus::Failed, 0)));
    for (int n = 1; n <= 105; ++n)
        ASSERT_TRUE(catalog->addRunRecord(runRecord(busy, RunStatus::Success, n)));

    const auto all = catalog->runHistory(busy, 1000);  // more than 100 reads 100
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 100u);
    EXPECT_EQ(all->front().output, "run 105");  // newest first
    EXPECT_EQ(all->back().output, "run 6");     // the five oldest are gone
    SQLite::Database db(dbPath());
    // runHistory answers at most 100 records, so its size alone would not show that the older rows
    // were deleted. The rows are therefore counted in the table.
    SQLite::Statement count(db, "SELECT COUNT(*) FROM run_history WHERE entry_id = ?");
    count.bind(1, busy);
    ASSERT_TRUE(count.executeStep());
    EXPECT_EQ(count.getColumn(0).getInt(), 100);
    // The status is kept as its wire text.
    SQLite::Statement status(db, "SELECT DISTINCT status FROM run_history WHERE entry_id = ?");
    status.bind(1, quiet);
    ASSERT_TRUE(status.executeStep());
    EXPECT_EQ(status.getColumn(0).getString(), "failed");

    // Other entries keep theirs; limits: 0 or less means 20.
    const auto other = catalog->runHistory(quiet, 5);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->size(), 1u);
    const RunRecord& r = other->front();
    EXPECT_EQ(r.entryId, quiet);
    EXPECT_EQ(runStatusText(r.status), "failed");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.error, "exit status 3");
    EXPECT_EQ(r.startedAt, "2025-01-31T14:05:09.25Z");
    EXPECT_EQ(r.endedAt, "2025-01-31T14:05:10Z");
    EXPECT_EQ(r.durationMs, 750);
    // 20 for a limit of 0 or -4 is the default and not the number stored, as this entry has 100
    // records. A negative limit must not reach SQLite, where it would mean no limit.
    for (const auto& [limit, expected] :
         std::vector<std::pair<std::int64_t, std::size_t>>{{0, 20}, {-4, 20}, {1, 1}, {37, 37}}) {
        const auto some = catalog->runHistory(busy, limit);
        ASSERT_TRUE(some);
        EXPECT_EQ(some->size(), expected) << limit;
    }
    // An unknown entry is an error and not an empty history, so the caller can tell a deleted
    // entry from one that has not run yet.
    EXPECT_EQ(catalog->runHistory(9999, 10).error().message, "入口不存在");
}

TEST_F(CatalogTest, RunHistoryGoesWithItsEntryAndIsCleared) {
    const std::int64_t a = addEntry(1, "a").id;
    const std::int64_t b = addEntry(1, "b").id;
    const std::int64_t c = addEntry(2, "c").id;
    for (const std::int64_t id : {a, a, b, c})
        ASSERT_TRUE(catalog->addRunRecord(runRecord(id, RunStatus::Stopped, 1)));

    ASSERT_TRUE(catalog->deleteEntry(a));  // cascade from the entry
    ASSERT_TRUE(catalog->deleteGroup(2));  // and through the group's entries
    // The rows are counted directly, because runHistory refuses an entry that is gone and could
    // not show whether its records went too.
    SQLite::Database db(dbPath());
    // The statement is prepared anew in each call and finalised on return, so each count sees the
    // current rows and no read stays open while the catalogue writes.
    const auto rows = [&db] {
        SQLite::Statement q(db, "SELECT COUNT(*) FROM run_history");
        q.executeStep();
        return q.getColumn(0).getInt();
    };
    // Of the four records, two went with entry a and one with the entry in group 2, which leaves
    // the one of b.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(catalog->runHistory(a, 0).error().message, "入口不存在");

    // A record for an entry that is gone is refused by the foreign key.
    EXPECT_FALSE(catalog->addRunRecord(runRecord(a, RunStatus::Success, 2)));

    const std::int64_t d = addEntry(1, "d").id;
    // Gives d a record of its own, so that clearing b's history can be shown to leave another
    // entry's alone.
    ASSERT_TRUE(catalog->addRunRecord(runRecord(d, RunStatus::Success, 3)));
    ASSERT_TRUE(catalog->clearRunHistory(b));
    EXPECT_TRUE(catalog->runHistory(b, 0)->empty());
    EXPECT_EQ(catalog->runHistory(d, 0)->size(), 1u);
    EXPECT_EQ(catalog->clearRunHistory(4242).error().message, "入口不存在");
    ASSERT_TRUE(catalog->clearRunHistory(0));  // 0 clears every entry's
    EXPECT_EQ(rows(), 0);
}

// The cards' outcome after a start: each entry's newest run, skipped runs
// left out, found through the history's index, never by reading the table.
TEST_F(CatalogTest, LastRunsAreEachEntrysNewestRunThroughTheIndex) {
    // Five entries for five situations: run twice, skipped after a real run, skipped and nothing
    // else, not run, and deleted after a run. The first two must be answered.
    const std::int64_t often = addEntry(1, "often").id;
    const std::int64_t skippedLast = addEntry(1, "skipped last").id;
    const std::int64_t onlySkipped = addEntry(2, "only skipped").id;
    const std::int64_t never = addEntry(2, "never").id;
    const std::int64_t gone = addEntry(3, "gone").id;
    ASSERT_TRUE(catalog->addRunRecord(runRecord(often, RunStatus::Success, 1)));
    ASSERT_TRUE(catalog->addRunRecord(runRecord(skippedLast, RunStatus::Stopped, 2)));
    RunRecord newest = runRecord(often, RunStatus::Failed, 3);
    // The times are 117.5 seconds apart, which matches the 117500 ms below. They differ from the
    // values of runRecord, so the answer cannot come from the entry's first run.
    newest.startedAt = "2025-02-01T09:00:00Z";
    newest.endedAt = "2025-02-01T09:01:57.5Z";
    newest.durationMs = 117'500;
    ASSERT_TRUE(catalog->addRunRecord(newest));
    // The skipped run is the newer one, but it says nothing about how the command ended, so the
    // stopped run must stay the outcome shown.
    ASSERT_TRUE(catalog->addRunRecord(runRecord(skippedLast, RunStatus::Skipped, 4)));
    ASSERT_TRUE(catalog->addRunRecord(runRecord(onlySkipped, RunStatus::Skipped, 5)));
    ASSERT_TRUE(catalog->addRunRecord(runRecord(gone, RunStatus::Success, 6)));
    ASSERT_TRUE(catalog->deleteEntry(gone));

    const auto runs = catalog->lastRuns();
    ASSERT_TRUE(runs) << runs.error().message;
    ASSERT_EQ(runs->size(), 2u);  // neither `onlySkipped` nor `never` nor `gone`
    const LastRun& first = (*runs)[0];
    EXPECT_EQ(first.entryId, often);
    EXPECT_EQ(first.status, RunStatus::Failed);
    EXPECT_EQ(first.startedAt, "2025-02-01T09:00:00Z");
    EXPECT_EQ(first.endedAt, "2025-02-01T09:01:57.5Z");
    EXPECT_EQ(first.durationMs, 117'500);
    EXPECT_EQ(first.exitCode, 3);
    EXPECT_EQ((*runs)[1].entryId, skippedLast);
    EXPECT_EQ((*runs)[1].status, RunStatus::Stopped);
    // 752 is 750 plus the 2 given to the stopped run, so this is that very record and not the
    // skipped one, which has 754.
    EXPECT_EQ((*runs)[1].durationMs, 752);
    (void)never;

    // One search of the index per entry and one read by id: no scan of the
    // history, however long it grows.
    SQLite::Database db(dbPath());
    // The SQL is taken from Catalog and not repeated here, so a change of the query is followed by
    // this check.
    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + Catalog::lastRunsQuery());
    std::string steps;
    while (plan.executeStep()) steps += plan.getColumn("detail").getString() + "\n";
    // The steps are matched by the wording SQLite uses for its plans. The whole plan is printed on
    // failure, so a mere change of wording can be told from a lost index.
    EXPECT_NE(steps.find("USING INDEX idx_run_history_entry (entry_id=?)"), std::string::npos)
        << steps;
    EXPECT_NE(steps.find("run_history USING INTEGER PRIMARY KEY"), std::string::npos) << steps;
    // A SCAN step walks through the rows one by one, where a SEARCH step goes through an index or
    // a key. Both texts must be absent, whichever name the plan uses.
    EXPECT_EQ(steps.find("SCAN run_history"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("SCAN h"), std::string::npos) << steps;

    ASSERT_TRUE(catalog->clearRunHistory(0));
    // With the history cleared the answer is an empty list and not an error, which is also what a
    // catalogue without runs should give.
    EXPECT_TRUE(catalog->lastRuns()->empty());
}

}  // namespace
}  // namespace talvane
