// Schedules through the bridge's dispatcher, on the real systemd timers
// implementation: expressions checked by the real systemd-analyze, unit
// files written into a folder of the test, and the calls to
// `systemctl --user` observed through a stand-in that records them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "catalog/database.h"
#include "core/json_text.h"
#include "core/texts.h"
#include "execution/file_paths.h"
#include "notify/stderr_capture.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "shell/systemd/systemd_timers.h"
#include "shell/systemd/unit_files.h"
#include "support/processes.h"
#include "support/recording_sink.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::string_literals;

// options() puts this id into the target and the tests pass it to timerUnitName and
// serviceUnitName, so expected unit names and written ones agree. A test that builds its options
// another way has to take the id from those options instead.
constexpr const char* kInstance = "org.talvane.Talvane.d00000000000000aa";

class ScheduleTest : public ::testing::Test {
protected:
    ScheduleTest() {
        // The stand-in answers like a systemctl whose user manager is
        // there, or (with the file "down" beside it) like one without.
        systemctl_ = dir_.write("stand-in/systemctl",
                                "#!/bin/sh\n"
                                "here=$(dirname \"$0\")\n"
                                "printf '%s\\n' \"$*\" >> \"$here/calls\"\n"
                                "if [ -e \"$here/down\" ]; then\n"
                                "  echo 'Failed to connect to bus: No medium found' >&2; exit 1\n"
                                "fi\n"
                                "if [ -e \"$here/refuse-$2\" ]; then\n"
                                "  echo \"Failed to $2 unit: Access denied\" >&2; exit 1\n"
                                "fi\n",
                                0755)
                         .string();
        // The program the services run: it must exist for a schedule to be saved.
        program_ = dir_.write("bin/talvane", "#!/bin/sh\n", 0755).string();
        auto service = LauncherService::createAt((dir_ / "talvane.db").string());
        // A fatal gtest assertion returns from the function and cannot be used in a constructor,
        // so a catalogue that does not open is thrown and fails the test before its body runs.
        if (!service) throw std::runtime_error(service.error().message);
        service_ = std::move(*service);
        timers_ = std::make_unique<SystemdTimers>(options());
        // The service gets a plain pointer here while the fixture keeps ownership. Attaching
        // another handle later replaces the timers for the calls that follow.
        service_->attachShell(ShellHandle{&sink_, nullptr, nullptr, nullptr, timers_.get()});
        dispatcher_ = std::make_unique<Dispatcher>(*service_);
    }

    // The usual setup, from which tests change a single field to provoke a failure. The calendar
    // checker is left at its default, so expressions go to the real program, while the unit folder
    // and systemctl point into the test's folder and leave the user's own units alone.
    SystemdTimersOptions options() const {
        SystemdTimersOptions o;
        o.target = {kInstance, program_, (dir_ / "data").string()};
        o.unitDir = (dir_ / "units").string();
        o.systemctl = systemctl_;
        return o;
    }

    // The vector becomes the JSON array of positional arguments, so {id, input("daily")} is sent
    // as a two-element array. A failure becomes an object with "error" and "kind", which lets a
    // test compare a whole refusal with one expected value or ask for success with
    // contains("error").
    json call(const char* method, std::vector<json> args) {
        const auto answer = dispatcher_->call(method, json(std::move(args)));
        if (!answer) {
            return {{"error", answer.error().message},
                    {"kind", static_cast<int>(answer.error().kind)}};
        }
        return json::parse(*answer);
    }

    // Group 1 must exist in a new catalogue, since the tests use it without creating it. The
    // schedule is passed on untouched, spaces and line breaks included, because trimming and
    // checking it is what is being tested.
    static json input(const std::string& schedule, std::int64_t group = 1) {
        return {{"groupId", group},
                {"name", "备份"},
                {"scriptPath", "/bin/true"},
                {"schedule", schedule}};
    }

    // The systemctl calls since the last look, one line each.
    std::vector<std::string> calls() {
        // Reading consumes the log: the file is removed afterwards, so the next look starts empty.
        // A bare calls() in a test therefore drops the lines of its preparation. When nothing was
        // called since the last look there is no file, and tests count on that giving an empty
        // list.
        const fs::path log = fs::path(systemctl_).parent_path() / "calls";
        std::vector<std::string> lines;
        std::istringstream text(testing::readText(log.string()));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        fs::remove(log);
        return lines;
    }

    std::string unitText(const std::string& name) const {
        return testing::readText((dir_ / "units" / name).string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    // For one entry the service file comes before the timer file, and expected lists have to be
    // written that way round. A folder that was not created yet counts as empty.
    std::vector<std::string> unitFiles() const {
        std::vector<std::string> names;
        if (!fs::exists(dir_ / "units")) return names;
        for (const auto& f : fs::directory_iterator(dir_ / "units")) {
            names.push_back(f.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void setManagerDown(bool down) {
        const fs::path marker = fs::path(systemctl_).parent_path() / "down";
        if (down) {
            dir_.write("stand-in/down", "");
        } else {
            // Removing a marker that is not there is no error, so loops may pass false on every
            // round.
            fs::remove(marker);
        }
    }

    // Members are destroyed in reverse order, so this one, declared first, outlives the service
    // whose database lies inside the folder.
    testing::TempDir dir_;
    std::string systemctl_;
    std::string program_;
    testing::RecordingSink sink_;
    std::unique_ptr<LauncherService> service_;
    std::unique_ptr<SystemdTimers> timers_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

// This is the one outside program the tests need. Since systemctl is replaced, no running user
// manager is required, and a machine without systemd-analyze skips the tests instead of failing
// them.
bool haveSystemdAnalyze() {
    return lookPath("systemd-analyze").has_value();
}

// Used with regex_match, which must cover the whole string: "2030-01-07T09:00:00" passes, the same
// with a zone or fraction behind it does not.
const std::regex kLocalTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)");

TEST_F(ScheduleTest, SavingWritesAndStartsTheTimerAndRemovingStopsIt) {
    TALVANE_SKIP_UNLESS(haveSystemdAnalyze(), "systemd-analyze is not installed");
    const json created = call("CreateEntry", {input("  Mon..Fri 09:00 ")});
    ASSERT_FALSE(created.contains("error")) << created;
    const std::int64_t id = created.at("id");
    const std::string timer = timerUnitName(kInstance, id);
    const std::string service = serviceUnitName(kInstance, id);
    // The catalogue keeps the normal form, not the typed text: "  Mon..Fri 09:00 " loses its outer
    // spaces and gains the date part and the seconds. The same form is looked for in the timer's
    // OnCalendar line below.
    EXPECT_EQ(created.at("schedule"), "Mon..Fri *-*-* 09:00:00");
    const std::string nextRun = created.at("nextRun");
    EXPECT_TRUE(std::regex_match(nextRun, kLocalTime)) << nextRun;
    // The date depends on the day the test runs, so its shape and the time of day are all that can
    // be checked.
    EXPECT_TRUE(nextRun.ends_with("T09:00:00")) << nextRun;
    // The order matters. The manager is probed before anything is written, so an absent one leaves
    // no files; the reload makes it read the new files; then the timer is enabled and started by
    // name.
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user show-environment", "--user daemon-reload",
                                                 "--user enable --now " + timer}));
    EXPECT_EQ(unitFiles(), (std::vector<std::string>{service, timer}));
    // The line breaks at both ends of the searched text make it match a complete line, so a longer
    // expression that merely contains this one would not pass.
    EXPECT_NE(unitText(timer).find("\nOnCalendar=Mon..Fri *-*-* 09:00:00\n"), std::string::npos);
    EXPECT_NE(unitText(service).find("\nExecStart=\"" + program_ + "\" run --scheduled " +
                                     std::to_string(id) + "\n"),
              std::string::npos);

    // The state and a move carry the next run; it is not stored.
    const json state = call("GetState", {});
    EXPECT_EQ(state.at("entries").at(0).at("nextRun"), nextRun);
    // Read straight from the catalogue the field is empty, which shows that the value in the
    // answers is added on the way out.
    EXPECT_EQ(service_->catalog().getEntry(id)->nextRun, "");
    EXPECT_EQ(call("MoveEntry", {id, 2}).at("nextRun"), nextRun);

    // Another expression rewrites the timer.
    const json hourly = call("UpdateEntry", {id, input("hourly")});
    EXPECT_EQ(hourly.at("schedule"), "*-*-* *:00:00");
    EXPECT_NE(unitText(timer).find("\nOnCalendar=*-*-* *:00:00\n"), std::string::npos);
    // GetState and MoveEntry also ran since the last look, yet the list holds just the three calls
    // of the update. Working out the next run and moving an entry therefore do without systemctl.
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user show-environment", "--user daemon-reload",
                                                 "--user enable --now " + timer}));

    // No schedule: the timer is stopped and its files go.
    const json none = call("UpdateEntry", {id, input(" ")});
    EXPECT_EQ(none.at("schedule"), "");
    EXPECT_EQ(none.at("nextRun"), "");
    // Stopping comes first, while the manager still knows the unit, and the reload then lets it
    // drop the removed files. No show-environment precedes the two.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"--user disable --now " + timer, "--user daemon-reload"}));
    EXPECT_TRUE(unitFiles().empty());
    // An entry without a schedule asks nothing of systemd.
    ASSERT_FALSE(call("UpdateEntry", {id, input("")}).contains("error"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(ScheduleTest, DeletingTheEntryOrItsGroupRemovesTheTimer) {
    TALVANE_SKIP_UNLESS(haveSystemdAnalyze(), "systemd-analyze is not installed");
    const std::int64_t group = call("CreateGroup", {json{{"name", "定时"}, {"icon", ""}}}).at("id");
    const std::int64_t first = call("CreateEntry", {input("daily")}).at("id");
    const std::int64_t second = call("CreateEntry", {input("*:0/15", group)}).at("id");
    const std::int64_t plain = call("CreateEntry", {input("", group)}).at("id");
    (void)plain;
    // Two files for each of the two scheduled entries; the plain one in the group adds none.
    ASSERT_EQ(unitFiles().size(), 4u);
    calls();

    EXPECT_EQ(call("DeleteEntry", {first}), nullptr);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"--user disable --now " + timerUnitName(kInstance, first),
                                        "--user daemon-reload"}));
    EXPECT_EQ(call("DeleteGroup", {group}), nullptr);
    // The group holds a scheduled and a plain entry, and the one disable call names the scheduled
    // one's timer alone. The first entry's timer went with its own deletion above.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"--user disable --now " + timerUnitName(kInstance, second),
                                        "--user daemon-reload"}));
    EXPECT_TRUE(unitFiles().empty());
}

// Each case sends the same refused schedule through a creation and an update of an existing daily
// entry, then checks that answer, catalogue and unit files are as they were before.
TEST_F(ScheduleTest, ARefusedScheduleChangesNothing) {
    TALVANE_SKIP_UNLESS(haveSystemdAnalyze(), "systemd-analyze is not installed");
    const std::int64_t id = call("CreateEntry", {input("daily")}).at("id");
    const std::vector<std::string> filesBefore = unitFiles();
    const std::string timerBefore = unitText(timerUnitName(kInstance, id));
    calls();

    const int invalid = static_cast<int>(ErrorKind::Invalid);
    const int system = static_cast<int>(ErrorKind::System);
    const std::string unavailable(texts::kSystemdUnavailable);
    const std::string noProgram(texts::kTalvaneProgramMissing);
    const std::string notExecutable =
        dir_.write("bin/not-executable", "#!/bin/sh\n", 0644).string();
    // The calls field lists what one request causes. It is empty for bad expressions and for an
    // unusable program, so both are found before the manager is asked. "-x" must be refused as an
    // expression, not taken for an option, and "daily\nOnCalendar=hourly" must be refused although
    // each of its lines would pass on its own.
    const struct {
        const char* schedule;
        bool managerDown;
        const char* analyze;  // the calendar checker
        json answer;
        std::vector<std::string> calls;
        // An empty optional keeps the fixture's program, while an optional holding "" is a case of
        // its own: a service with no program path at all. The other values are a missing file, a
        // file without the execute bit and a folder.
        std::optional<std::string> program = {};  // the services' program, else the fixture's
    } cases[] = {
        {"bogus",
         false,
         "systemd-analyze",
         {{"error", "定时表达式无效：bogus"}, {"kind", invalid}},
         {}},
        {"-x", false, "systemd-analyze", {{"error", "定时表达式无效：-x"}, {"kind", invalid}}, {}},
        {"daily\nOnCalendar=hourly",
         false,
         "systemd-analyze",
         {{"error", "定时表达式无效：daily\nOnCalendar=hourly"}, {"kind", invalid}},
         {}},
        {"hourly",
         true,
         "systemd-analyze",
         {{"error", unavailable}, {"kind", system}},
         {"--user show-environment"}},
        {"hourly",
         false,
         "/nonexistent/systemd-analyze",
         {{"error", unavailable}, {"kind", system}},
         {}},
        // No program for the services to run: nothing is written that would
        // fail when the timer elapses.
        {"hourly",
         false,
         "systemd-analyze",
         {{"error", noProgram}, {"kind", system}},
         {},
         "/nonexistent/talvane"},
        {"hourly",
         false,
         "systemd-analyze",
         {{"error", noProgram}, {"kind", system}},
         {},
         notExecutable},
        {"hourly",
         false,
         "systemd-analyze",
         {{"error", noProgram}, {"kind", system}},
         {},
         (dir_ / "bin").string()},
        {"hourly", false, "systemd-analyze", {{"error", noProgram}, {"kind", system}}, {}, ""},
    };
    for (const auto& c : cases) {
        setManagerDown(c.managerDown);
        SystemdTimersOptions o = options();
        o.systemdAnalyze = c.analyze;
        if (c.program) o.target.program = *c.program;
        SystemdTimers timers(o);
        // These timers live for one round, and the service holds just a pointer to them. Each
        // round must attach its own before it sends a request.
        service_->attachShell(ShellHandle{&sink_, nullptr, nullptr, nullptr, &timers});
        EXPECT_EQ(call("CreateEntry", {input(c.schedule)}), c.answer) << c.schedule;
        EXPECT_EQ(call("UpdateEntry", {id, input(c.schedule)}), c.answer) << c.schedule;
        // Two requests were sent, so the calls of one are expected twice: with the manager down,
        // one show-environment line for the creation and one for the update.
        std::vector<std::string> expected = c.calls;
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(calls(), expected) << c.schedule;
        EXPECT_EQ(service_->catalog().getState()->entries.size(), 1u);
        // This is the normal form of the "daily" saved at the start, so the refused update did not
        // reach the row.
        EXPECT_EQ(service_->catalog().getEntry(id)->schedule, "*-*-* 00:00:00");
        EXPECT_EQ(unitFiles(), filesBefore);
        EXPECT_EQ(unitText(timerUnitName(kInstance, id)), timerBefore);
    }
    // Without the timers at all, the same answer.
    service_->attachShell(ShellHandle{&sink_, nullptr, nullptr, nullptr, nullptr});
    EXPECT_EQ(call("CreateEntry", {input("hourly")}),
              (json{{"error", unavailable}, {"kind", system}}));
}

TEST_F(ScheduleTest, ATimerTheManagerDoesNotStartLeavesNoUnitsBehind) {
    TALVANE_SKIP_UNLESS(haveSystemdAnalyze(), "systemd-analyze is not installed");
    const std::int64_t id = call("CreateEntry", {input("daily")}).at("id");
    const std::string timer = timerUnitName(kInstance, id);
    const std::string timerBefore = unitText(timer);
    calls();
    // The probe and the reload still succeed, so the failure arrives at the last step, when the
    // new unit files are already written and have to be taken back.
    dir_.write("stand-in/refuse-enable", "");
    const json unavailable{{"error", texts::kSystemdUnavailable},
                           {"kind", static_cast<int>(ErrorKind::System)}};

    // A new entry goes again, with its units.
    EXPECT_EQ(call("CreateEntry", {input("hourly")}), unavailable);
    const std::vector<std::string> created = calls();
    // The positions used next depend on this count: the probe, the first reload and the refused
    // enable come at 0 to 2, and the cleaning up begins at 3.
    ASSERT_EQ(created.size(), 5u);
    // The error answer carries no id, so the timer's name is cut from the recorded enable call:
    // everything after its last space. The disable that follows must name that same timer.
    EXPECT_EQ(created[3], "--user disable --now " + created[2].substr(created[2].rfind(' ') + 1));
    EXPECT_EQ(service_->catalog().getState()->entries.size(), 1u);
    EXPECT_EQ(unitFiles(), (std::vector<std::string>{serviceUnitName(kInstance, id), timer}));

    // An edited one keeps its schedule, and its timer is written back.
    EXPECT_EQ(call("UpdateEntry", {id, input("hourly")}), unavailable);
    // The second reload and enable belong to putting the old timer back. That enable is refused as
    // well, since the marker is still there, but the file's text is restored all the same.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"--user show-environment", "--user daemon-reload",
                                        "--user enable --now " + timer, "--user daemon-reload",
                                        "--user enable --now " + timer}));
    EXPECT_EQ(service_->catalog().getEntry(id)->schedule, "*-*-* 00:00:00");
    EXPECT_EQ(unitText(timer), timerBefore);
}

// Imported schedules go the way of saved ones: checked and normalised, their
// timers written and started. Where the timers cannot be used the entries
// come without their schedules, and the report says which and why; an
// expression systemd does not take refuses the whole file.
TEST_F(ScheduleTest, ImportedSchedulesAreInstalledAsSavedOnesOrLeftOutWithTheReason) {
    TALVANE_SKIP_UNLESS(haveSystemdAnalyze(), "systemd-analyze is not installed");
    // Builds a catalogue file with one group of two entries, the second without a "schedule" key
    // at all, so each import also covers an entry that has nothing to install.
    const auto document = [](const std::string& schedule) {
        const json entries = json::array(
            {json{{"name", "备份"}, {"scriptPath", "/bin/true"}, {"schedule", schedule}},
             json{{"name", "无定时"}, {"scriptPath", "/bin/true"}}});
        return json{{"format", "talvane-catalogue"},
                    {"version", 1},
                    {"groups", json::array({json{{"name", "定时"}, {"entries", entries}}})}}
            .dump();
    };
    // Every import adds another entry with the same name, so the search runs from the back to find
    // the one added last. The list is copied out of the state first, because the result it comes
    // from ends with that statement. An unknown name gives a default Entry.
    const auto newest = [&](const std::string& name) {
        const auto entries = service_->catalog().getState()->entries;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->name == name) return *it;
        }
        return Entry{};
    };

    auto report = service_->importCatalogueText(document(" daily "));
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->schedules.empty());
    EXPECT_EQ(report->schedulesReason, "");
    const Entry scheduled = newest("备份");
    EXPECT_EQ(scheduled.schedule, "*-*-* 00:00:00");
    EXPECT_EQ(newest("无定时").schedule, "");
    const std::string timer = timerUnitName(kInstance, scheduled.id);
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user show-environment", "--user daemon-reload",
                                                 "--user enable --now " + timer}));
    // Kept as the reference for the cases below: whatever goes wrong there, the files must still
    // be exactly these two.
    const std::vector<std::string> units{serviceUnitName(kInstance, scheduled.id), timer};
    EXPECT_EQ(unitFiles(), units);
    EXPECT_NE(unitText(timer).find("\nOnCalendar=*-*-* 00:00:00\n"), std::string::npos);

    // Refused: nothing of the file is added, systemd is not asked.
    const std::string before = toJson(*service_->catalog().getState());
    auto refused = service_->importCatalogueText(document("bogus"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "第 1 个分组的第 1 个入口：定时表达式无效：bogus");
    EXPECT_EQ(toJson(*service_->catalog().getState()), before);
    EXPECT_TRUE(calls().empty());

    const std::string unavailable(texts::kSystemdUnavailable);
    // In all of these the expression itself is valid and the import succeeds; what is missing is a
    // way to run it. The reason is reported once for the whole import, next to the list of entries
    // concerned.
    const struct {
        const char* what;
        bool managerDown;
        bool enableRefused;
        const char* program;  // the services' program; nullptr: the fixture's
        bool timers;
        std::string reason;
    } cases[] = {
        {"no user manager", true, false, nullptr, true, unavailable},
        {"no program for the services", false, false, "/nonexistent/talvane", true,
         std::string(texts::kTalvaneProgramMissing)},
        {"a timer the manager does not start", false, true, nullptr, true, unavailable},
        {"no timers at all", false, false, nullptr, false, unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setManagerDown(c.managerDown);
        if (c.enableRefused) dir_.write("stand-in/refuse-enable", "");
        SystemdTimersOptions o = options();
        if (c.program != nullptr) o.target.program = c.program;
        SystemdTimers timers(o);
        service_->attachShell(
            ShellHandle{&sink_, nullptr, nullptr, nullptr, c.timers ? &timers : nullptr});
        auto leftOut = service_->importCatalogueText(document("daily"));
        ASSERT_TRUE(leftOut) << leftOut.error().message;
        const Entry entry = newest("备份");
        // A different id proves that the entry looked at comes from this import and not from the
        // first one, which bears the same name.
        EXPECT_NE(entry.id, scheduled.id);
        EXPECT_EQ(entry.schedule, "");
        EXPECT_EQ(leftOut->schedulesReason, c.reason);
        ASSERT_EQ(leftOut->schedules.size(), 1u);
        EXPECT_EQ(leftOut->schedules[0].entryId, entry.id);
        EXPECT_EQ(leftOut->schedules[0].group, "定时");
        EXPECT_EQ(leftOut->schedules[0].entry, "备份");
        // The report repeats the expression as the file had it, "daily", not the normal form
        // "*-*-* 00:00:00", so the user can recognise it.
        EXPECT_EQ(leftOut->schedules[0].detail, "daily");
        EXPECT_EQ(unitFiles(), units);
        // The marker has to go before the next round, or that round would fail for this reason
        // instead of its own. In rounds that did not write it, the removal does nothing.
        fs::remove(fs::path(systemctl_).parent_path() / "refuse-enable");
        calls();
    }
}

TEST_F(ScheduleTest, ACopyOfAScheduledEntryHasATimerOfItsOwnOrIsNotMade) {
    TALVANE_SKIP_UNLESS(haveSystemdAnalyze(), "systemd-analyze is not installed");
    const json original = call("CreateEntry", {input("daily")});
    const std::int64_t id = original.at("id");
    const std::int64_t plain = call("CreateEntry", {input("")}).at("id");
    calls();

    const json copy = call("DuplicateEntry", {id});
    ASSERT_FALSE(copy.contains("error")) << copy;
    const std::int64_t copyId = copy.at("id");
    EXPECT_EQ(copy.at("name"), "备份 副本");
    EXPECT_EQ(copy.at("schedule"), "*-*-* 00:00:00");
    EXPECT_EQ(copy.at("nextRun"), original.at("nextRun"));
    const std::string timer = timerUnitName(kInstance, copyId);
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user show-environment", "--user daemon-reload",
                                                 "--user enable --now " + timer}));
    // The copy's service must run the copy: with the original's id in this line, its timer would
    // start the other entry.
    EXPECT_NE(unitText(serviceUnitName(kInstance, copyId))
                  .find(" run --scheduled " + std::to_string(copyId) + "\n"),
              std::string::npos);
    // Without a schedule, nothing is asked of systemd.
    ASSERT_FALSE(call("DuplicateEntry", {plain}).contains("error"));
    EXPECT_TRUE(calls().empty());

    // A manager that does not start the timer, or none at all: no copy, no units.
    const std::vector<std::string> filesBefore = unitFiles();
    const std::size_t entriesBefore = service_->catalog().getState()->entries.size();
    const json unavailable{{"error", texts::kSystemdUnavailable},
                           {"kind", static_cast<int>(ErrorKind::System)}};
    dir_.write("stand-in/refuse-enable", "");
    EXPECT_EQ(call("DuplicateEntry", {id}), unavailable);
    // Without this the next refusal could not be put down to the absent manager alone.
    fs::remove(dir_ / "stand-in" / "refuse-enable");
    setManagerDown(true);
    EXPECT_EQ(call("DuplicateEntry", {id}), unavailable);
    EXPECT_EQ(service_->catalog().getState()->entries.size(), entriesBefore);
    EXPECT_EQ(unitFiles(), filesBefore);
}

TEST_F(ScheduleTest, StartupBringsTheUnitsInLineWithTheCatalogue) {
    TALVANE_SKIP_UNLESS(haveSystemdAnalyze(), "systemd-analyze is not installed");
    const std::int64_t kept = call("CreateEntry", {input("daily")}).at("id");
    const std::int64_t lost = call("CreateEntry", {input("hourly")}).at("id");
    const std::int64_t changed = call("CreateEntry", {input("weekly")}).at("id");
    // The folder drifts: a unit lost, one edited, one left of an entry that
    // no longer exists; units of another data folder and others stay alone.
    fs::remove(dir_ / "units" / timerUnitName(kInstance, lost));
    dir_.write("units/" + serviceUnitName(kInstance, changed), "[Service]\nExecStart=/bin/false\n");
    dir_.write("units/" + timerUnitName(kInstance, 999), "[Timer]\nOnCalendar=daily\n");
    dir_.write("units/" + serviceUnitName(kInstance, 999), "[Service]\n");
    // This id is kInstance without its last part. Units must be matched on the whole instance id,
    // since a comparison of beginnings could mix up the two data folders.
    const std::string other = timerUnitName("org.talvane.Talvane", 999);
    dir_.write("units/" + other, "[Timer]\n");
    dir_.write("units/backup.timer", "[Timer]\n");
    calls();

    // Without a user manager: nothing changes (and the start goes on).
    setManagerDown(true);
    const std::vector<std::string> drifted = unitFiles();
    // Start-up reports success although the units could not be brought in line. The probe is its
    // one call, and the drifted files wait for a later start.
    EXPECT_TRUE(service_->serviceStartup());
    EXPECT_EQ(calls(), std::vector<std::string>{"--user show-environment"});
    EXPECT_EQ(unitFiles(), drifted);

    setManagerDown(false);
    EXPECT_TRUE(service_->serviceStartup());
    // All repairs share one reload: the leftover timer is disabled before it, the two repaired
    // ones are enabled after it in a single command. The kept entry's timer is not named, as its
    // files already match.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"--user show-environment",
                                        "--user disable --now " + timerUnitName(kInstance, 999),
                                        "--user daemon-reload",
                                        "--user enable --now " + timerUnitName(kInstance, lost) +
                                            " " + timerUnitName(kInstance, changed)}));
    std::vector<std::string> expected{other, "backup.timer"};
    for (const std::int64_t id : {kept, lost, changed}) {
        expected.push_back(serviceUnitName(kInstance, id));
        expected.push_back(timerUnitName(kInstance, id));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unitFiles(), expected);
    // The full text is compared with what would be written for the current target, so the edited
    // ExecStart line was overwritten, not merely noticed.
    EXPECT_EQ(unitText(serviceUnitName(kInstance, changed)),
              serviceUnitText(options().target, changed, "备份"));
    EXPECT_EQ(unitText(timerUnitName(kInstance, lost)),
              timerUnitText(lost, "备份", "*-*-* *:00:00"));

    // In line already: no call at all.
    EXPECT_TRUE(service_->serviceStartup());
    EXPECT_TRUE(calls().empty());
}

TEST_F(ScheduleTest, NoCatalogueValueReachesAUnitUnchecked) {
    TALVANE_SKIP_UNLESS(haveSystemdAnalyze(), "systemd-analyze is not installed");
    // Values a restored or synced catalogue may carry: written into a unit
    // as they stand, systemd would read further directives from each (it
    // ends a line at "\n", "\r" and NUL alike).
    const struct {
        // A std::string is needed because one value has a NUL in its middle. Its literal carries
        // the s suffix, which keeps the bytes behind the NUL; a plain C string would end there and
        // leave a harmless "hourly".
        std::string schedule;
        const char* injected;
    } cases[] = {
        {"hourly\nOnActiveSec=1\nUnit=injected.service", "Unit=injected.service"},
        {"hourly\rOnActiveSec=1\rUnit=injected.service", "Unit=injected.service"},
        {"hourly\0OnActiveSec=1"s, "OnActiveSec="},
        {"hourly\n[Service]\nExecStartPre=/usr/bin/touch /tmp/injected", "ExecStartPre="},
    };
    const std::int64_t kept = call("CreateEntry", {input("daily")}).at("id");
    std::vector<std::int64_t> ids;
    // The entries are saved with a valid schedule and thus get real units. The values come in
    // afterwards through the database, since the dispatcher would refuse them.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ids.push_back(call("CreateEntry", {input("weekly")}).at("id"));
    }
    {
        // A second connection beside the service's open one, so it waits up to 5000 ms for a lock.
        // The block closes it before the service is used again.
        SQLite::Database db((dir_ / "talvane.db").string(), SQLite::OPEN_READWRITE, 5000);
        SQLite::Statement update(db, "UPDATE entries SET schedule = ? WHERE id = ?");
        for (std::size_t i = 0; i < ids.size(); ++i) {
            update.bind(1, cases[i].schedule);
            update.bind(2, ids[i]);
            EXPECT_EQ(update.exec(), 1);
            // A statement that has run must be reset before it can take new values and run again.
            update.reset();
        }
    }
    // Checks that the value with the NUL came through storing and reading whole. Cut short it
    // would be a valid "hourly", and that case would test nothing.
    ASSERT_EQ(service_->catalog().getEntry(ids[2])->schedule, cases[2].schedule);
    // One entry's timer as it would have been written without the check.
    dir_.write("units/" + timerUnitName(kInstance, ids[0]),
               timerUnitText(ids[0], "备份", cases[0].schedule));
    calls();

    const std::vector<std::string> onlyKept{serviceUnitName(kInstance, kept),
                                            timerUnitName(kInstance, kept)};
    // Looks in every unit file for every directive, not just in the files of the entry concerned,
    // so a value that ended up in the wrong unit is found as well.
    const auto expectNothingInjected = [&] {
        for (const std::string& name : unitFiles()) {
            const std::string text = unitText(name);
            for (const auto& c : cases) {
                EXPECT_EQ(text.find(c.injected), std::string::npos) << name << ":\n" << text;
            }
        }
    };

    // Start-up: each refused value is one log line, and its units go.
    testing::StderrCapture log;
    EXPECT_TRUE(service_->serviceStartup());
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(unitFiles(), onlyKept);
    expectNothingInjected();
    // One command stops all four timers, their names in the order of the ids and separated by
    // spaces. The first entry's timer holds a refused value and the others still hold their valid
    // weekly one; all go alike.
    std::string disable = "--user disable --now";
    for (const std::int64_t id : ids) disable += " " + timerUnitName(kInstance, id);
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user show-environment", disable,
                                                 "--user daemon-reload"}));
    // One line for each value although several contain line breaks, so the quoted form keeps a
    // value from spreading over the log. The count must be right before the lines are indexed
    // below.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(testing::logMessage(lines[i]), fmt::format(texts::kScheduleNotWritten, ids[i],
                                                             quoteUnitWord(cases[i].schedule)));
    }
    // The next start finds nothing to do.
    EXPECT_TRUE(service_->serviceStartup());
    EXPECT_TRUE(calls().empty());

    // A save the manager refuses puts back the units of the schedule the
    // catalogue has: not for a value that may not go into one.
    dir_.write("stand-in/refuse-enable", "");
    // The update itself is valid and gets as far as the enable call, which is refused. Going back
    // would mean writing units for the old schedule, and that is still the value put into the
    // database above, so the entry must end without units.
    for (const std::int64_t id : ids) {
        EXPECT_EQ(call("UpdateEntry", {id, input("hourly")}),
                  (json{{"error", texts::kSystemdUnavailable},
                        {"kind", static_cast<int>(ErrorKind::System)}}));
    }
    EXPECT_EQ(unitFiles(), onlyKept);
    expectNothingInjected();
}

TEST_F(ScheduleTest, OneDataFolderUnderAnyNameIsOneInstanceWithOneSetOfUnits) {
    TALVANE_SKIP_UNLESS(haveSystemdAnalyze(), "systemd-analyze is not installed");
    fs::create_directories(dir_ / "real");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    // Expected paths are built from the resolved folder, as the temporary folder may itself be
    // reached through a link.
    const std::string canonical = fs::canonical(dir_ / "real").string();
    struct Opened {
        std::string database;
        SystemdTimersOptions options;
    };
    // TALVANE_DATA_DIR is how a data folder is chosen; each name of the same
    // folder is given through it.
    const auto openAs = [&](const std::string& folder) {
        const testing::ScopedEnv chosen("TALVANE_DATA_DIR", folder.c_str());
        const Result<std::string> database = defaultDatabasePath();
        EXPECT_TRUE(database) << database.error().message;
        Opened opened{database.value_or(""), timersForDataFolder(dirName(*database), program_)};
        opened.options.unitDir = (dir_ / "units").string();
        opened.options.systemctl = systemctl_;
        return opened;
    };
    const Opened real = openAs((dir_ / "real").string());
    const Opened link = openAs((dir_ / "link").string());
    // A folder chosen through the variable must have an instance id of its own, other than the
    // bare one.
    EXPECT_NE(real.options.target.instanceId, "org.talvane.Talvane");
    // The last name goes through the link, up to the parent of the real folder and through the
    // link again, and so ends in the same place. Each spelling must give the same database, data
    // folder, instance id and lock folder.
    for (const std::string& name :
         {(dir_ / "real").string(), (dir_ / "link").string(), (dir_ / "link/").string(),
          (dir_ / "real/./").string(), (dir_ / "link/../link").string()}) {
        const Opened other = openAs(name);
        EXPECT_EQ(other.database, canonical + "/talvane.db") << name;
        EXPECT_EQ(other.options.target.dataDir, canonical) << name;
        EXPECT_EQ(other.options.target.instanceId, real.options.target.instanceId) << name;
        EXPECT_EQ(LauncherService::runLockFolderFor(other.database), canonical + "/runs") << name;
    }

    // Saved through one name, removed through the other: no unit is left.
    const auto callOn = [&](const Opened& opened, const char* method, std::vector<json> args) {
        auto service = LauncherService::createAt(opened.database);
        if (!service) return json{{"error", service.error().message}};
        SystemdTimers timers(opened.options);
        (*service)->attachShell(ShellHandle{&sink_, nullptr, nullptr, nullptr, &timers});
        const auto answer = Dispatcher(**service).call(method, json(std::move(args)));
        (void)(*service)->close();
        return answer ? json::parse(*answer) : json{{"error", answer.error().message}};
    };
    const json created = callOn(real, "CreateEntry", {input("hourly")});
    ASSERT_FALSE(created.contains("error")) << created;
    const std::int64_t id = created.at("id");
    EXPECT_EQ(unitFiles(),
              (std::vector<std::string>{serviceUnitName(real.options.target.instanceId, id),
                                        timerUnitName(real.options.target.instanceId, id)}));
    // The link leads to the same database, so the id is known there, and to the same instance id,
    // so the unit names to remove are those written through the real folder.
    EXPECT_EQ(callOn(link, "UpdateEntry", {id, input("")}).at("schedule"), "");
    EXPECT_TRUE(unitFiles().empty());
    EXPECT_EQ(callOn(link, "GetState", {}).at("entries").at(0).at("schedule"), "");
}

}  // namespace
}  // namespace talvane
