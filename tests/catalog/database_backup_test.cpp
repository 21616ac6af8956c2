// Copies of the catalogue's database made with SQLite's online backup while
// another connection writes it: each copy a whole, committed state that
// opens and passes PRAGMA integrity_check; an existing file kept unless it
// may be replaced; nothing left behind on a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "catalog/catalog.h"
#include "catalog/database_backup.h"
#include "core/file_text.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(folder)) names.push_back(f.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// What a copy holds, read as whoever restores it would read it.
struct CopyContent {
    std::string integrity;
    std::string journalMode;
    std::int64_t entries = 0;
    // The positions in the busy group: 0..n-1 once each in every committed
    // state (each reorder rewrites them all in one transaction).
    std::vector<std::int64_t> positions;
};

// A copy that cannot be read has SQLite's text as its integrity.
CopyContent readCopy(const fs::path& path, std::int64_t group) {
    CopyContent content;
    try {
        SQLite::Database copy(path.string(), SQLite::OPEN_READONLY);
        content.integrity = copy.execAndGet("PRAGMA integrity_check").getString();
        content.journalMode = copy.execAndGet("PRAGMA journal_mode").getString();
        content.entries = copy.execAndGet("SELECT COUNT(*) FROM entries").getInt64();
        SQLite::Statement q(
            copy, "SELECT sort_order FROM entries WHERE group_id = ? ORDER BY sort_order");
        q.bind(1, group);
        while (q.executeStep()) content.positions.push_back(q.getColumn(0).getInt64());
    } catch (const std::exception& e) {
        content.integrity = e.what();
    }
    return content;
}

TEST(DatabaseBackup, CopiesMadeWhileAnotherConnectionWritesAreWholeAndIntact) {
    testing::TempDir dir;
    const std::string database = (dir / "talvane.db").string();
    auto writerCatalog = Catalog::open(database);
    ASSERT_TRUE(writerCatalog) << writerCatalog.error().message;
    Catalog& writer = **writerCatalog;
    auto group = writer.createGroup({"忙碌", ""});
    ASSERT_TRUE(group) << group.error().message;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 40; ++i) {
        auto e = writer.createEntry(
            {group->id, "e" + std::to_string(i), "", "/bin/true", "", "", false, {}, {}, ""});
        ASSERT_TRUE(e) << e.error().message;
        ids.push_back(e->id);
    }

    // The writer: reorders of the whole group and new entries, as fast as
    // it can, until the copies are made.
    std::atomic<bool> done = false;
    std::atomic<int> writes = 0;
    std::thread writing([&] {
        std::mt19937 random(7);
        std::vector<std::int64_t> order = ids;
        int n = 0;
        while (!done) {
            std::shuffle(order.begin(), order.end(), random);
            if (writer.reorderEntries(group->id, order)) ++writes;
            if (++n % 5 == 0) {
                auto e =
                    writer.createEntry({1, "more", "", "/bin/true", "", "", false, {}, {}, ""});
                if (e) ++writes;
            }
        }
    });

    std::int64_t lastCount = 0;
    for (int k = 0; k < 12; ++k) {
        const fs::path copy = dir / ("copy-" + std::to_string(k) + ".db");
        const int writesBefore = writes;
        const Status copied = backupDatabase(database, copy.string(), false);
        EXPECT_TRUE(copied) << copied.error().message;
        if (!copied) break;
        const CopyContent content = readCopy(copy, group->id);
        EXPECT_EQ(content.integrity, "ok");
        EXPECT_EQ(content.journalMode, "delete");
        std::vector<std::int64_t> whole(ids.size());
        std::iota(whole.begin(), whole.end(), 0);
        EXPECT_EQ(content.positions, whole) << "copy " << k;
        EXPECT_GE(content.entries, lastCount);
        lastCount = content.entries;
        // The writer went on meanwhile (the copy did not wait for it to stop).
        while (writes < writesBefore + 3) std::this_thread::yield();
    }
    done = true;
    writing.join();
    // No copy left a journal or a temporary file of its own.
    for (const std::string& name : filesIn(dir.path())) {
        EXPECT_TRUE(name.starts_with("talvane.db") ||
                    (name.starts_with("copy-") && name.ends_with(".db")))
            << name;
    }
}

TEST(DatabaseBackup, AnExistingFileIsKeptUnlessItMayBeReplaced) {
    testing::TempDir dir;
    const std::string database = (dir / "data" / "talvane.db").string();
    fs::create_directories(dir / "data");
    {
        auto catalog = Catalog::open(database);
        ASSERT_TRUE(catalog) << catalog.error().message;
    }
    const fs::path target = dir.write("copies/kept.db", "what was here");
    auto refused = backupDatabase(database, target.string(), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, target.string() + " 已存在；要覆盖它，请加 --force");
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(readFileText(target.string()).value_or(""), "what was here");
    // A dangling symbolic link is a file there too.
    fs::create_symlink(dir / "nowhere", dir / "copies" / "link.db");
    EXPECT_FALSE(backupDatabase(database, (dir / "copies" / "link.db").string(), false));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    ASSERT_TRUE(backupDatabase(database, target.string(), true));
    EXPECT_EQ(readCopy(target, 1).integrity, "ok");
    EXPECT_EQ(filesIn(dir / "copies"), (std::vector<std::string>{"kept.db", "link.db"}));
    // With nobody else on it, the catalogue is left as one file too.
    EXPECT_EQ(filesIn(dir / "data"), (std::vector<std::string>{"talvane.db"}));
}

TEST(DatabaseBackup, FailuresLeaveNothingBehind) {
    testing::TempDir dir;
    // No database to copy: SQLite's own text after the prefix.
    fs::create_directories(dir / "copies");
    auto missing = backupDatabase((dir / "none" / "talvane.db").string(),
                                  (dir / "copies" / "a.db").string(), false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "备份数据库失败: unable to open database file");
    EXPECT_TRUE(filesIn(dir / "copies").empty());
    // A folder that is not there.
    const std::string database = (dir / "talvane.db").string();
    ASSERT_TRUE(Catalog::open(database));
    auto nowhere = backupDatabase(database, (dir / "no-folder" / "a.db").string(), false);
    ASSERT_FALSE(nowhere);
    EXPECT_TRUE(nowhere.error().message.starts_with("备份数据库失败: create "))
        << nowhere.error().message;
    EXPECT_FALSE(fs::exists(dir / "no-folder"));
}

}  // namespace
}  // namespace talvane
