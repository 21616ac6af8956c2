// The headless figures: output throughput (1), catalogue scale (5), click to
// process (6) and concurrency (7), each printed as one line with its ratio
// against a floor measured in the same run.
//
//   talvane-bench-headless --headless PATH --generator PATH [--work DIR]
//                          [--quick] [--figures 1,5,6,7] [--bytes N] [--reps N]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "execution/output_pump.h"
#include "headless_client.h"

namespace {

using bench::Clock;
using bench::die;
using bench::HeadlessProcess;
using bench::median;
using bench::percentile;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Filled once by main before a figure runs, and only read after that, apart from the work folder
// that main may choose itself. Both reps and bytes are used by figureThroughput alone; the other
// figures pick their repetitions from quick.
struct Options {
    std::string headless;
    std::string generator;
    std::string work;
    bool quick = false;
    int reps = 0;             // 0: the mode's own number of repetitions
    std::uint64_t bytes = 0;  // figure 1's output; 0: the mode's own size
    std::set<int> figures = {1, 5, 6, 7};
};

Options options;

constexpr double kMiB = 1024.0 * 1024.0;

// A fresh data folder under the work folder.
std::string dataDir(const std::string& name) {
    const fs::path dir = fs::path(options.work) / name;
    // With --work the folder may still hold a database from an earlier run. Its entries would
    // change the ids and the catalogue size the figures count on.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Names the file the driver itself keeps in its data folder. The floors open it without the create
// flag, so a driver must have run on the folder first.
std::string databasePath(const std::string& dir) {
    return (fs::path(dir) / "talvane.db").string();
}

// Goes to standard error, which leaves standard output to the one-line results.
void detail(const char* format, auto... args) {
    std::fprintf(stderr, "   ");
    std::fprintf(stderr, format, args...);
    std::fprintf(stderr, "\n");
}

std::string ms(double seconds) {
    char text[32];
    if (seconds < 0.01) {
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    }
    return text;
}

// The argument object of CreateEntry. Group 1 is the default, the same group that seedEntries
// fills and the reorder calls work on.
json entryInput(const std::string& name, const std::string& scriptPath,
                const std::string& arguments, std::int64_t groupId = 1) {
    return {{"groupId", groupId},       {"name", name},           {"icon", "Terminal"},
            {"scriptPath", scriptPath}, {"workingDirectory", ""}, {"arguments", arguments},
            {"showTerminal", false}};
}

// The id comes from the driver's answer and is what later ExecuteEntry calls pass. A refused call
// ends the program inside callOk.
std::int64_t createEntry(HeadlessProcess& driver, const json& input) {
    return driver.callOk("CreateEntry", json::array({input}))["id"].get<std::int64_t>();
}

// A call whose answer may be too large to keep: only checked for an error.
void requireAnswer(HeadlessProcess& driver, std::string_view method) {
    // Parsing would end the program on an answer that was cut short, while isError needs just the
    // start of the line.
    const bench::Answer answer = driver.wait(driver.send(method, json::array()));
    if (answer.isError()) die(std::string(method) + " failed: " + answer.line);
}

// A run can fail in two ways: the call itself is answered with an error, or it is answered
// normally with a status other than success. Both end the program, so a failed run never enters a
// median.
void requireSuccess(const bench::Answer& answer) {
    const json parsed = answer.parse();
    if (parsed.contains("error")) die("ExecuteEntry failed: " + parsed["error"].dump());
    const json& result = parsed["result"];
    if (result["status"] != "success") die("run did not succeed: " + result.dump());
}

// ---- 1: output throughput ----

void figureThroughput() {
    // An explicit --bytes wins over the mode. The shifts give 64 MiB in quick mode and 256 MiB
    // otherwise.
    const std::uint64_t bytes = options.bytes > 0 ? options.bytes
                                : options.quick   ? 64ull << 20
                                                  : 256ull << 20;
    // The built-in counts are odd, so the median is a time that was really measured and not the
    // mean of two.
    const int reps = options.reps > 0 ? options.reps : options.quick ? 3 : 7;
    const std::string dir = dataDir("throughput");
    HeadlessProcess driver(options.headless, dir);
    const std::int64_t id =
        createEntry(driver, entryInput("output", options.generator, std::to_string(bytes)));
    // A separate entry of 1 MiB, so that warming up doesn't cost a full-size run.
    const std::int64_t warm =
        createEntry(driver, entryInput("warm-up", options.generator, "1048576"));
    // The first run asks the login shell for PATH; keep that out of the figure.
    {
        bench::Answer answer;
        driver.timedCall("ExecuteEntry", json::array({warm}), &answer);
        requireSuccess(answer);
    }
    // The floor: the same bytes read out of a pipe, with the driver's read
    // size, into nothing: the least any reader of the run's output pays.
    std::vector<double> runs;
    std::vector<double> floors;
    std::vector<double> eventBytes;
    for (int i = 0; i < reps; ++i) {
        std::uint64_t floorBytes = 0;
        // Floor and driver take turns within each repetition, so a machine that slows down or
        // speeds up during the run affects both series alike.
        floors.push_back(bench::readPipeToNothing({options.generator, std::to_string(bytes)},
                                                  talvane::kReadChunkSize, &floorBytes));
        // A floor that moved fewer bytes would look faster than it is, so the comparison stops
        // here.
        if (floorBytes != bytes) die("the floor's generator wrote another amount");
        const std::uint64_t before = driver.bytesRead();
        bench::Answer answer;
        runs.push_back(driver.timedCall("ExecuteEntry", json::array({id}), &answer));
        requireSuccess(answer);
        eventBytes.push_back(static_cast<double>(driver.bytesRead() - before));
        detail("run %d: %.3f s, floor %.3f s, %.1f MiB of event lines", i + 1, runs.back(),
               floors.back(), eventBytes.back() / kMiB);
    }
    const double t = median(runs);
    const double f = median(floors);
    const double mib = static_cast<double>(bytes) / kMiB;
    // The ratio is time over time, which equals the floor's rate over the driver's. For 256 MiB in
    // 0.5 s against a floor of 0.25 s it prints 512 and 1024 MiB/s and a ratio of 2.00.
    std::printf(
        "1 output throughput, headless: %.0f MiB/s (%.3f s for %.0f MiB, %.0f MiB of event "
        "lines) | floor pipe read %.0f MiB/s (%.3f s) | ratio %.2f\n",
        mib / t, t, mib, median(eventBytes) / kMiB, mib / f, f, t / f);
    std::fflush(stdout);
    driver.finish();
}

// ---- 5: catalogue scale ----

struct ScalePoint {
    // The number of seeded rows. The table grows a little beyond it while measuring, since each
    // repetition adds one entry through the driver and one through the floor.
    int entries = 0;
    // Here and below: median seconds of the driver's call, then of the bare SQLite work it is
    // compared with.
    double getState = 0, getStateFloor = 0;
    double create = 0, createFloor = 0;
    double reorder = 0, reorderFloor = 0;
};

// Fills group 1 straight through SQLite, far quicker than one CreateEntry per row. It runs between
// two driver processes, so the measured driver starts on the finished table. measureScale later
// addresses these rows by the ids 1 to count.
void seedEntries(const std::string& dbPath, int count) {
    SQLite::Database db(dbPath, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA busy_timeout = 5000");
    // One transaction for all rows: a commit per row would make seeding 100000 entries very slow.
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db,
                             "INSERT INTO entries(group_id, name, icon, script_path, "
                             "working_directory, arguments, show_terminal, sort_order, "
                             "click_count, last_clicked_at, created_at, updated_at) "
                             "VALUES(1, ?, 'Terminal', ?, '', ?, 0, ?, ?, ?, ?, ?)");
    for (int i = 0; i < count; ++i) {
        // A statement that has been run must be reset before new values can be bound to it.
        insert.reset();
        insert.bind(1, "条目 " + std::to_string(i));
        insert.bind(2, "~/scripts/task-" + std::to_string(i) + ".sh");
        insert.bind(3, "--verbose --item " + std::to_string(i));
        insert.bind(4, i);
        // Spreads the click counts over 0 to 16, so the rows are not all alike.
        insert.bind(5, i % 17);
        // Rows 0, 3, 6 and so on get an empty last click; the others get a timestamp.
        insert.bind(6, i % 3 == 0 ? "" : "2025-03-01T10:00:00.123456Z");
        insert.bind(7, "2025-01-01T08:00:00.5Z");
        insert.bind(8, "2025-02-01T09:30:00.25Z");
        insert.exec();
    }
    // Without this the transaction would roll back when tx goes out of scope. It also has to
    // precede the checkpoint, which can't run inside an open transaction.
    tx.commit();
    // Start from a checkpointed database, as after a quiet restart.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// What GetState costs at the bottom: reading every row of the three tables.
double floorGetState(SQLite::Database& db) {
    // The clock covers preparing the three statements as well as reading them.
    const auto start = Clock::now();
    std::size_t size = 0;
    for (const char* sql :
         {"SELECT id, name, icon, sort_order, created_at, updated_at FROM groups ORDER BY "
          "sort_order, id",
          "SELECT id, group_id, name, icon, script_path, working_directory, arguments, "
          "show_terminal, sort_order, click_count, last_clicked_at, created_at, updated_at FROM "
          "entries ORDER BY group_id, sort_order, id",
          "SELECT key, value FROM settings ORDER BY key"}) {
        SQLite::Statement q(db, sql);
        while (q.executeStep()) {
            // Fetching each column as a string makes SQLite deliver the values; stepping alone
            // would leave much of that work undone. Summing the sizes gives the loop a result that
            // is used below.
            for (int c = 0; c < q.getColumnCount(); ++c) size += q.getColumn(c).getString().size();
        }
    }
    if (size == 0) die("empty catalogue");
    return bench::secondsSince(start);
}

// One INSERT, committed on its own.
double floorCreate(SQLite::Database& db, int n) {
    // No Transaction object is opened, so SQLite commits the INSERT by itself and the time
    // includes that commit. The row goes into group 2, which keeps floor rows out of group 1, the
    // group being reordered.
    const auto start = Clock::now();
    SQLite::Statement insert(db,
                             "INSERT INTO entries(group_id, name, icon, script_path, "
                             "working_directory, arguments, show_terminal, sort_order, "
                             "created_at, updated_at) VALUES(2, ?, 'Terminal', '/usr/bin/true', "
                             "'', '', 0, ?, '2025-01-01T08:00:00Z', '2025-01-01T08:00:00Z')");
    insert.bind(1, "floor " + std::to_string(n));
    insert.bind(2, n);
    insert.exec();
    return bench::secondsSince(start);
}

// The group's ids read, every row given a new position, in one transaction.
double floorReorder(SQLite::Database& db) {
    const auto start = Clock::now();
    SQLite::Transaction tx(db);
    std::vector<std::int64_t> ids;
    {
        // The inner block ends the reading statement before the updates start, so the rows are not
        // changed under an open cursor.
        SQLite::Statement q(db,
                            "SELECT id FROM entries WHERE group_id = 1 ORDER BY sort_order, id");
        while (q.executeStep()) ids.push_back(q.getColumn(0).getInt64());
    }
    SQLite::Statement update(
        db, "UPDATE entries SET sort_order = ?, updated_at = ? WHERE id = ? AND group_id = 1");
    const std::int64_t count = static_cast<std::int64_t>(ids.size());
    for (std::int64_t k = 0; k < count; ++k) {
        update.reset();
        // Reverses the order just read: ids 4, 7 and 9 in positions 0, 1 and 2 get 2, 1 and 0.
        // Running it again turns them back, so the floor keeps moving rows instead of rewriting
        // the same positions.
        update.bind(1, count - 1 - k);
        update.bind(2, "2025-04-01T00:00:00Z");
        update.bind(3, ids[static_cast<std::size_t>(k)]);
        update.exec();
    }
    // The commit is part of the measured time, as it is in floorCreate.
    tx.commit();
    return bench::secondsSince(start);
}

// Measures one catalogue size in its own data folder. A first driver creates the schema and ends,
// the rows are seeded, and a second driver is timed against direct SQLite access to the same file.
// Both sides therefore see the same table at nearly the same size.
ScalePoint measureScale(int entries) {
    const std::string dir = dataDir("scale-" + std::to_string(entries));
    {
        // The driver creates and migrates the database.
        HeadlessProcess setup(options.headless, dir);
        requireAnswer(setup, "GetState");
        setup.finish();
    }
    seedEntries(databasePath(dir), entries);

    // Larger catalogues get fewer repetitions because each one costs more: 21, 11 and 7 for the
    // three sizes, or 5, 3 and 2 in quick mode.
    const int reps = entries >= 100000  ? (options.quick ? 2 : 7)
                     : entries >= 10000 ? (options.quick ? 3 : 11)
                                        : (options.quick ? 5 : 21);
    HeadlessProcess driver(options.headless, dir);
    // A second connection beside the running driver. The busy timeout makes it wait up to five
    // seconds for a lock the driver holds instead of failing at once.
    SQLite::Database db(databasePath(dir), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA busy_timeout = 5000");
    // Warm: pages cached, statements ready (the quick mode spares the largest).
    if (!options.quick || entries < 100000) requireAnswer(driver, "GetState");

    // The seeded ids from highest to lowest, for 1000 entries 1000, 999 down to 1. It is built
    // once, outside the timed calls, because it can hold 100000 numbers.
    json order = json::array();
    for (int id = entries; id >= 1; --id) order.push_back(id);
    const json reorderArgs = json::array({1, order});

    // One pair per operation: the driver's seconds, and with an F the floor's.
    std::vector<double> gs, gsF, cr, crF, ro, roF;
    // Every operation is followed at once by its floor. With 21 repetitions on 1000 entries the
    // table ends 42 rows larger, too little to shift the medians much.
    for (int i = 0; i < reps; ++i) {
        bench::Answer answer;
        gs.push_back(driver.timedCall("GetState", json::array(), &answer));
        // A GetState answer can be very long, so only its first 200 characters go into the
        // message.
        if (answer.isError()) die("GetState failed: " + answer.line.substr(0, 200));
        gsF.push_back(floorGetState(db));
        cr.push_back(driver.timedCall(
            "CreateEntry",
            json::array({entryInput("新条目 " + std::to_string(i), "/usr/bin/true", "")}),
            &answer));
        if (answer.isError()) die("CreateEntry failed: " + answer.line);
        crF.push_back(floorCreate(db, i));
        ro.push_back(driver.timedCall("ReorderEntries", reorderArgs, &answer));
        if (answer.isError()) die("ReorderEntries failed: " + answer.line);
        roF.push_back(floorReorder(db));
    }
    driver.finish();
    ScalePoint point;
    point.entries = entries;
    point.getState = median(gs);
    point.getStateFloor = median(gsF);
    point.create = median(cr);
    point.createFloor = median(crF);
    point.reorder = median(ro);
    point.reorderFloor = median(roF);
    detail(
        "%d entries: GetState %s (floor %s), CreateEntry %s (floor %s), ReorderEntries %s "
        "(floor %s)",
        entries, ms(point.getState).c_str(), ms(point.getStateFloor).c_str(),
        ms(point.create).c_str(), ms(point.createFloor).c_str(), ms(point.reorder).c_str(),
        ms(point.reorderFloor).c_str());
    return point;
}

// The two member pointers choose the operation, so one function prints all three lines. It needs
// at least two points with different entry counts, smallest first, or the exponent would divide by
// zero.
void printScale(const char* name, const std::vector<ScalePoint>& points, double ScalePoint::*value,
                double ScalePoint::*floor) {
    std::ostringstream line;
    line << "5 " << name << ":";
    char text[160];
    for (const ScalePoint& p : points) {
        std::snprintf(text, sizeof text, " %dk %s (floor %s, ratio %.2f);", p.entries / 1000,
                      ms(p.*value).c_str(), ms(p.*floor).c_str(), p.*value / p.*floor);
        line << text;
    }
    line << " growth per x10:";
    // Each size is compared with the one before it: 2 ms followed by 18 ms prints 9.0, where
    // exactly linear growth would print 10.0.
    for (std::size_t i = 1; i < points.size(); ++i) {
        std::snprintf(text, sizeof text, " %.1f", points[i].*value / points[i - 1].*value);
        line << text;
    }
    // The exponent k of time ~ entries^k over the whole range: steadier on a
    // noisy machine than any single step.
    const ScalePoint& first = points.front();
    const ScalePoint& last = points.back();
    // Taking logarithms of both ratios isolates k. From 1000 to 100000 entries, 1 ms growing to 50
    // ms gives log 50 / log 100 = 0.85, and growing to 200 ms gives 1.15.
    const double exponent = std::log(last.*value / first.*value) /
                            std::log(static_cast<double>(last.entries) / first.entries);
    std::snprintf(text, sizeof text, "; time ~ n^%.2f", exponent);
    // The limit of 1.1 leaves room for noise: over a hundredfold range it accepts a time up to
    // about 158 times longer.
    line << text << (exponent <= 1.1 ? " (linear or better)" : " (WORSE THAN LINEAR)");
    std::printf("%s\n", line.str().c_str());
}

void figureScale() {
    std::vector<ScalePoint> points;
    // Each size is ten times the one before, which the "growth per x10" label in printScale
    // depends on.
    for (const int n : {1000, 10000, 100000}) points.push_back(measureScale(n));
    printScale("GetState", points, &ScalePoint::getState, &ScalePoint::getStateFloor);
    printScale("CreateEntry", points, &ScalePoint::create, &ScalePoint::createFloor);
    printScale("ReorderEntries", points, &ScalePoint::reorder, &ScalePoint::reorderFloor);
    std::fflush(stdout);
}

// ---- 6: click to process ----

double spawnTrue() {
    // The time runs until the child has been reaped, so it covers starting the program, its exit
    // and the wait.
    const auto start = Clock::now();
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    if (::posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) {
        die("cannot spawn /bin/true");
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return bench::secondsSince(start);
}

void figureClick() {
    const int reps = options.quick ? 150 : 500;
    const std::string dir = dataDir("click");
    HeadlessProcess driver(options.headless, dir);
    const std::int64_t id = createEntry(driver, entryInput("true", "/bin/true", ""));
    SQLite::Database db(databasePath(dir), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA busy_timeout = 5000");
    // Prepared once outside the loop, so the floor pays for binding, running and committing but
    // not for parsing SQL.
    SQLite::Statement click(
        db, "UPDATE entries SET click_count = click_count + 1, last_clicked_at = ? WHERE id = ?");
    // Five untimed runs take the first-run costs out of the percentiles.
    for (int i = 0; i < 5; ++i) driver.timedCall("ExecuteEntry", json::array({id}));

    std::vector<double> runs;
    std::vector<double> floors;
    for (int i = 0; i < reps; ++i) {
        bench::Answer answer;
        runs.push_back(driver.timedCall("ExecuteEntry", json::array({id}), &answer));
        // The check comes after the timed call, so parsing the answer is not part of the figure.
        if (i == 0) requireSuccess(answer);
        const auto start = Clock::now();
        click.reset();
        click.bind(1, "2025-05-01T00:00:00.123Z");
        click.bind(2, id);
        click.exec();
        const double commit = bench::secondsSince(start);
        // The floor adds the two things a click can't avoid, recording it durably and starting a
        // process, done one after the other with nothing in between.
        floors.push_back(commit + spawnTrue());
    }
    driver.finish();
    // The ratios printed below compare percentile with percentile; they are not percentiles of the
    // ratios of single runs.
    const double p50 = percentile(runs, 50), p99 = percentile(runs, 99);
    const double f50 = percentile(floors, 50), f99 = percentile(floors, 99);
    std::printf(
        "6 click to process (ExecuteEntry of true, %d runs): p50 %s, p99 %s | floor "
        "commit+spawn p50 %s, p99 %s | ratio p50 %.2f, p99 %.2f\n",
        reps, ms(p50).c_str(), ms(p99).c_str(), ms(f50).c_str(), ms(f99).c_str(), p50 / f50,
        p99 / f99);
    std::fflush(stdout);
}

// ---- 7: concurrency ----

void figureConcurrency() {
    constexpr int kRuns = 100;
    const int reps = options.quick ? 2 : 5;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::string dir = dataDir("concurrency");
    HeadlessProcess driver(options.headless, dir);
    std::vector<json> argsList;
    // A hundred separate entries, so that the simultaneous runs are runs of different entries,
    // each writing 1 MiB.
    for (int i = 0; i < kRuns; ++i) {
        argsList.push_back(json::array({createEntry(
            driver, entryInput("并发 " + std::to_string(i), options.generator, "1048576"))}));
    }
    for (int i = 0; i < 3; ++i) driver.timedCall("ExecuteEntry", argsList[0]);

    std::vector<double> singles;
    std::vector<double> walls;
    for (int r = 0; r < reps; ++r) {
        // Single runs are measured again in each repetition, on entries 1 to 5, so the floor
        // reflects the same machine state as the burst that follows.
        for (int i = 0; i < 5; ++i) {
            bench::Answer answer;
            singles.push_back(driver.timedCall("ExecuteEntry", argsList[1 + i], &answer));
            requireSuccess(answer);
        }
        const auto start = Clock::now();
        // All calls leave in one write, so the driver gets them together and not spaced out by
        // this program.
        const std::vector<std::int64_t> ids = driver.sendMany("ExecuteEntry", argsList);
        Clock::time_point last = start;
        // Answers are collected in sending order but may arrive in another. The reader thread
        // stamps each on arrival, so the latest stamp marks the real end even if it belongs to an
        // early id.
        for (const std::int64_t id : ids) {
            bench::Answer answer = driver.wait(id);
            requireSuccess(answer);
            last = std::max(last, answer.at);
        }
        walls.push_back(std::chrono::duration<double>(last - start).count());
        detail("100 at once: %.3f s", walls.back());
    }
    driver.finish();
    const double single = median(singles);
    const double wall = median(walls);
    // Perfect scaling over the online cores: a single run of 20 ms on 8 cores gives 20 x 100 / 8 =
    // 250 ms, so a burst of 300 ms has a ratio of 1.20.
    const double ideal = single * kRuns / static_cast<double>(cores);
    std::printf(
        "7 concurrency (%d runs of 1 MiB at once): %s | floor one run %s x %d / %ld cores = "
        "%s | ratio %.2f\n",
        kRuns, ms(wall).c_str(), ms(single).c_str(), kRuns, cores, ms(ideal).c_str(), wall / ideal);
    std::fflush(stdout);
}

// "1,5" becomes the set {1, 5}. Repeated numbers collapse, and a number without a figure selects
// nothing.
std::set<int> parseFigures(const std::string& text) {
    std::set<int> figures;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) figures.insert(std::stoi(item));
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i past the value, so the loop doesn't take it for the next option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--headless") {
            options.headless = value();
        } else if (arg == "--generator") {
            options.generator = value();
        } else if (arg == "--work") {
            options.work = value();
        } else if (arg == "--quick") {
            options.quick = true;
        } else if (arg == "--bytes") {
            options.bytes = std::stoull(value());
        } else if (arg == "--reps") {
            options.reps = std::stoi(value());
        } else if (arg == "--figures") {
            options.figures = parseFigures(value());
        } else {
            die("unknown argument " + arg);
        }
    }
    if (options.headless.empty() || options.generator.empty()) {
        die("usage: talvane-bench-headless --headless PATH --generator PATH [--work DIR] "
            "[--quick] [--figures 1,5,6,7] [--bytes N] [--reps N]");
    }
    // Only a folder created here is deleted at the end; one given with --work stays, with its
    // databases, for inspection.
    bool ownWork = false;
    if (options.work.empty()) {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/talvane-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) die("mkdtemp failed");
        options.work = pattern;
        ownWork = true;
    }
    // The figures run in this fixed order whatever order --figures lists them in.
    if (options.figures.contains(1)) figureThroughput();
    if (options.figures.contains(5)) figureScale();
    if (options.figures.contains(6)) figureClick();
    if (options.figures.contains(7)) figureConcurrency();
    if (ownWork) fs::remove_all(options.work);
    return 0;
}
