// Units read by a real systemd: a user manager of the test's own
// (systemd_manager_wrapper.sh starts it with a private runtime folder,
// configuration folder and home), the entries' units installed through
// SystemdTimers, and the services run by the manager when their timers
// elapse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/texts.h"
#include "execution/file_paths.h"
#include "execution/process.h"
#include "notify/stderr_capture.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "shell/systemd/systemd_timers.h"
#include "shell/systemd/unit_files.h"
#include "support/processes.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::string_literals;

// Installs units through SystemdTimers into a live user manager and judges the result by what
// systemctl reports and by what the started command leaves on disk. The fixture provides a small
// script as the program; it appends its arguments to the file "ran" in the data folder, so lines
// in that file are runs. One test calls SystemdTimers directly, the others go through
// LauncherService and Dispatcher with the timers attached as part of the shell. The manager and
// its unit folder outlast a single test, so the timers installed are removed again at the end.
constexpr const char* kInstance = "org.talvane.Talvane.d00000000000000bb";

// Collects the standard output of a command. argv includes argv[0], so callers repeat the
// program's name there. A failed start gives its message in parentheses, which then appears in the
// failed comparison; the exit status is not passed on, so callers judge by the text alone.
std::string runOutput(const std::string& program, std::vector<std::string> argv) {
    SpawnOptions options;
    options.program = program;
    options.argv = std::move(argv);
    options.stderrMode = ChildOutput::Null;
    auto child = ChildProcess::spawn(options);
    if (!child) return "(" + child.error().message + ")";
    std::string out;
    char buffer[4096];
    // Reads until end of file or an error, and only then waits for the child: waiting first could
    // hang on a child blocked on a full pipe.
    for (ssize_t n; (n = ::read(child->stdoutPipe().get(), buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    child->wait();
    return out;
}

// Counts line ends, so a last line still without its newline is not counted: "a\nb" gives 1.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class UserManager : public ::testing::Test {
protected:
    void SetUp() override {
        // Set by the wrapper once its manager is up; systemctl --user finds
        // that manager by XDG_RUNTIME_DIR, and its unit folder is
        // $XDG_CONFIG_HOME/systemd/user, both the wrapper's.
        const char* runtime = std::getenv("TALVANE_USER_MANAGER");
        // Without a manager the tests are skipped, not failed. Past this point the wrapper is
        // known to have run, so a missing XDG_CONFIG_HOME is an error.
        TALVANE_SKIP_UNLESS(runtime != nullptr,
                            "no systemd user manager could start here (see the wrapper's output)");
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_NE(config, nullptr);
        unitDir_ = fs::path(config) / "systemd" / "user";
        systemctl_ = lookPath("systemctl").value_or("systemctl");
        TALVANE_SKIP_UNLESS(lookPath("systemd-analyze").has_value(),
                            "systemd-analyze is not installed");
        // The space and the percent sign in the path both mean something in a unit file: one
        // splits words, the other starts a specifier. The script runs only if the unit escapes
        // them. It takes TALVANE_DATA_DIR from its environment, so the unit has to supply that
        // too.
        program_ = dir_.write("bin dir 100%/talvane",
                              "#!/bin/sh\n"
                              "printf '%s\\n' \"$*\" >> \"$TALVANE_DATA_DIR/ran\"\n",
                              0755)
                       .string();
        dataDir_ = (dir_ / "data folder").string();
        fs::create_directories(dataDir_);
    }

    SystemdTimersOptions options() const {
        SystemdTimersOptions options;
        // The instance name goes into the unit names together with the entry's id, so the tests
        // can work out a unit's name with timerUnitName() and serviceUnitName().
        options.target = {kInstance, program_, dataDir_};
        return options;
    }

    // --all lists inactive timers as well, so a name missing from the output means more than a
    // timer that is merely stopped.
    std::string listTimers() const {
        return runOutput(systemctl_, {"systemctl", "--user", "list-timers", "--all"});
    }

    testing::TempDir dir_;
    // Worked out from the environment alone, which lets the first test compare it with the folder
    // SystemdTimers picks.
    fs::path unitDir_;
    std::string systemctl_;
    std::string program_;
    std::string dataDir_;
};

TEST_F(UserManager, ARealTimerRunsTheServiceCommand) {
    SystemdTimers timers(options());
    EXPECT_EQ(timers.unitDir(), unitDir_.string());

    ASSERT_TRUE(timers.available()) << timers.available().error().message;
    // Matches the even seconds of every minute: 0, 2, 4 and so on. The normalized form that
    // check() returns is the one installed.
    const auto every2s = timers.check("*:*:0/2");
    ASSERT_TRUE(every2s) << every2s.error().message;
    ASSERT_TRUE(timers.install({42, every2s->normalized, "每两秒"}));
    const std::string timerName = timerUnitName(kInstance, 42);
    EXPECT_NE(listTimers().find(timerName), std::string::npos);

    const bool ran =
        testing::waitUntil([&] { return fs::exists(dataDir_ + "/ran"); }, std::chrono::seconds(60));
    ASSERT_TRUE(ran) << "the timer did not run its service";
    EXPECT_EQ(testing::readText(dataDir_ + "/ran"), "run --scheduled 42\n");

    // Removal has two sides, checked separately below: the manager no longer lists the timer, and
    // its file is gone from the unit folder.
    ASSERT_TRUE(timers.remove(42));
    EXPECT_EQ(listTimers().find(timerName), std::string::npos);
    EXPECT_FALSE(fs::exists(unitDir_ / timerName));
}

TEST_F(UserManager, TheUnitsDescribeTheirEntryByItsNameAndNothingMore) {
    // Names saved through the service; each would add a directive, resolve
    // specifiers or continue its line if it reached a unit as it stands.
    const std::string database = dataDir_ + "/talvane.db";
    auto service = LauncherService::createAt(database);
    ASSERT_TRUE(service) << service.error().message;
    SystemdTimers timers(options());
    (*service)->attachShell(ShellHandle{nullptr, nullptr, nullptr, nullptr, &timers});
    const Dispatcher dispatcher(**service);
    // A line feed in a name must show as a backslash and n, a carriage return as \x0d. Left as
    // they are, %n and %h would be expanded by systemd, and a backslash at the end would join the
    // next line to this one.
    const struct {
        std::string name;
        std::string description;  // as the manager reads it (%%id%% for the id)
    } cases[] = {
        {"每日备份", "Talvane: 每日备份 (entry %id%)"},
        {"a\nExecStartPre=/usr/bin/false\n[Install]\nAlias=x.service",
         "Talvane: a\\nExecStartPre=/usr/bin/false\\n[Install]\\nAlias=x.service (entry %id%)"},
        {"b\rExecStartPre=/usr/bin/false",
         "Talvane: b\\x0dExecStartPre=/usr/bin/false (entry %id%)"},
        {"100% %n %h ends in \\", "Talvane: 100% %n %h ends in \\ (entry %id%)"},
    };
    for (const auto& c : cases) {
        // nlohmann::json turns a braced list of pairs that each start with a string into an
        // object; json::array() then makes it the single argument of the call.
        const json input{
            {"groupId", 1}, {"name", c.name}, {"scriptPath", "/bin/true"}, {"schedule", "daily"}};
        const auto answer = dispatcher.call("CreateEntry", json::array({input}));
        ASSERT_TRUE(answer) << answer.error().message;
        const json created = json::parse(*answer);
        // A call that succeeds can still carry an "error" member in its answer, so both are
        // checked before the id is read.
        ASSERT_FALSE(created.contains("error")) << created.dump();
        const std::int64_t id = created.at("id");
        std::string expected = c.description;
        // Replaces the four characters of %id%: for entry 7, "(entry %id%)" becomes "(entry 7)".
        expected.replace(expected.find("%id%"), 4, std::to_string(id));
        for (const std::string& unit :
             {timerUnitName(kInstance, id), serviceUnitName(kInstance, id)}) {
            const std::string shown = runOutput(
                systemctl_, {"systemctl", "--user", "show", "--value", "-p", "Description", unit});
            EXPECT_EQ(shown, expected + "\n") << unit;
        }
        // The service is the one written: no directive came from the name.
        const std::string service = serviceUnitName(kInstance, id);
        // Two of the names contain an ExecStartPre line, so this property must be empty. Inside
        // the loop, service is the unit's name and hides the LauncherService of the outer scope.
        EXPECT_EQ(runOutput(systemctl_, {"systemctl", "--user", "show", "--value", "-p",
                                         "ExecStartPre", service}),
                  "");
        // Names lists aliases too; a single name shows that the Alias line in the second case
        // stayed plain text.
        EXPECT_EQ(runOutput(systemctl_,
                            {"systemctl", "--user", "show", "--value", "-p", "Names", service}),
                  service + "\n");
        EXPECT_TRUE(timers.remove(id));
    }
    (void)(*service)->close();
}

TEST_F(UserManager, StartupPutsNoDirectiveFromTheCatalogueIntoAUnit) {
    // A unit the injected directives would start: it leaves a mark.
    const fs::path mark = dir_ / "injected ran";
    fs::create_directories(unitDir_);
    {
        std::ofstream unit(unitDir_ / "injected.service");
        // The mark's path contains a space, so it must be quoted to reach touch as one argument.
        unit << "[Service]\nType=oneshot\nExecStart=/usr/bin/touch " << quoteUnitWord(mark.string())
             << "\n";
    }

    // A catalogue with one entry due every two seconds and others whose
    // schedule, written behind the program's back, carries directives that
    // would start injected.service within a second.
    const std::string database = dataDir_ + "/talvane.db";
    // No shell is attached yet, so the entries are created without timers, and the startup further
    // down is what first brings the units in line.
    auto service = LauncherService::createAt(database);
    ASSERT_TRUE(service) << service.error().message;
    const Dispatcher dispatcher(**service);
    // Uses EXPECT because an ASSERT returns without a value, which a lambda returning an id does
    // not allow; a failed call yields 0.
    const auto create = [&] {
        const json input{{"groupId", 1}, {"name", "定时"}, {"scriptPath", "/bin/true"}};
        const auto answer = dispatcher.call("CreateEntry", json::array({input}));
        EXPECT_TRUE(answer) << answer.error().message;
        return answer ? json::parse(*answer).at("id").get<std::int64_t>() : 0;
    };
    const std::int64_t due = create();
    // Three characters that might end a line: line feed, carriage return and NUL. The s suffix
    // keeps the whole third string; built from a plain literal it would stop at the NUL and be
    // just "hourly".
    const std::string hostile[] = {
        "hourly\nOnActiveSec=1\nUnit=injected.service",
        "hourly\rOnActiveSec=1\rUnit=injected.service",
        "hourly\0OnActiveSec=1\0Unit=injected.service"s,
    };
    std::vector<std::int64_t> hostileIds;
    {
        // A second connection beside the one the service holds open, hence the 5000 ms wait for a
        // busy database. The block closes it before startup reads the schedules.
        SQLite::Database db(database, SQLite::OPEN_READWRITE, 5000);
        SQLite::Statement update(db, "UPDATE entries SET schedule = ? WHERE id = ?");
        // exec() returns the number of changed rows, so 1 proves that the id exists. The statement
        // must be reset before it can be bound and run again.
        const auto set = [&](std::int64_t id, const std::string& schedule) {
            update.bind(1, schedule);
            update.bind(2, id);
            EXPECT_EQ(update.exec(), 1);
            update.reset();
        };
        set(due, "*-*-* *:*:00/2");
        for (const std::string& schedule : hostile) {
            hostileIds.push_back(create());
            set(hostileIds.back(), schedule);
        }
    }

    // The window's start: the timers brought in line with the catalogue.
    SystemdTimers timers(options());
    (*service)->attachShell(ShellHandle{nullptr, nullptr, nullptr, nullptr, &timers});
    // Has to exist before serviceStartup() for the messages written there to be captured.
    testing::StderrCapture log;
    EXPECT_TRUE((*service)->serviceStartup());
    const std::vector<std::string> lines = log.lines();
    // One line for each refused schedule. The first one contains line feeds, so the count holds
    // only if the schedule is quoted in the message.
    EXPECT_EQ(lines.size(), std::size(hostile));
    // A wrong count does not end the test, so the loop stops at the shorter of the two lists and
    // never indexes past either.
    for (std::size_t i = 0; i < std::min(lines.size(), std::size(hostile)); ++i) {
        EXPECT_EQ(
            testing::logMessage(lines[i]),
            fmt::format(texts::kScheduleNotWritten, hostileIds[i], quoteUnitWord(hostile[i])));
    }

    // The due entry's timer runs three times, long after the injected
    // directives would have started their unit.
    const std::string ran = dataDir_ + "/ran";
    // Three runs two seconds apart span about four seconds, beyond the one second set by
    // OnActiveSec=1.
    const bool thrice = testing::waitUntil([&] { return lineCount(testing::readText(ran)) >= 3; },
                                           std::chrono::seconds(60));
    ASSERT_TRUE(thrice) << "the due timer did not run: " << testing::readText(ran);
    EXPECT_FALSE(fs::exists(mark)) << "the manager ran injected.service";
    const std::string listed = listTimers();
    // Finding the due timer shows that the listing worked; otherwise an empty output would satisfy
    // the absence checks below.
    EXPECT_NE(listed.find(timerUnitName(kInstance, due)), std::string::npos) << listed;
    for (const std::int64_t id : hostileIds) {
        EXPECT_EQ(listed.find(timerUnitName(kInstance, id)), std::string::npos) << listed;
        EXPECT_FALSE(fs::exists(unitDir_ / timerUnitName(kInstance, id)));
        EXPECT_FALSE(fs::exists(unitDir_ / serviceUnitName(kInstance, id)));
    }

    EXPECT_TRUE(timers.remove(due));
    (void)(*service)->close();
}

}  // namespace
}  // namespace talvane
