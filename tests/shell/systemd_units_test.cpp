// The unit files written for schedules: their quoting, checked by the
// user manager's own parser (systemd-analyze verify), and the service's
// command line split as systemd splits it and run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/app_id.h"
#include "execution/file_paths.h"
#include "execution/process.h"
#include "shell/systemd/systemd_timers.h"
#include "shell/systemd/unit_files.h"
#include "support/processes.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;

// What a finished child left behind, with the two streams kept apart so that a test can ask for an
// empty stderr as well as a successful exit.
struct Ran {
    ExitReport exit;
    std::string out;
    std::string err;
};

// Starts the program, reads stdout to its end, then stderr, and waits last, so both texts are
// complete once the exit report is filled in. program is the file to start, while argv is the
// whole argument vector, its first word included.
Ran run(const std::string& program, std::vector<std::string> argv,
        std::optional<std::vector<std::string>> environment = std::nullopt) {
    SpawnOptions options;
    options.program = program;
    options.argv = std::move(argv);
    options.environment = std::move(environment);
    auto child = ChildProcess::spawn(options);
    // A program that could not be started comes back as an exit report holding the message, with
    // both streams empty, so callers have one kind of value to check and print.
    if (!child) return {ExitReport::waitFailed(child.error().message), {}, {}};
    Ran ran;
    char buffer[4096];
    for (UniqueFd* fd : {&child->stdoutPipe(), &child->stderrPipe()}) {
        std::string& into = fd == &child->stdoutPipe() ? ran.out : ran.err;
        // End of file (0) and a read error (negative) both end the loop. Appending by count keeps
        // NUL bytes that the child may have written.
        for (ssize_t n; (n = ::read(fd->get(), buffer, sizeof buffer)) > 0;) into.append(buffer, n);
    }
    ran.exit = child->wait();
    return ran;
}

// The value of a "Key=" line of a unit's text.
std::string unitValue(const std::string& text, const std::string& key) {
    // Takes the first line that starts with the key and its "=". Since the "=" is part of the
    // match, "Exec" does not find "ExecStart=". Section headers play no part: a key standing in
    // two sections gives the value of the first.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    // A missing key gives a text such as "(no Type=)", which shows up in the failed comparison and
    // cannot pass for an empty value.
    return "(no " + key + "=)";
}

// A unit line's value split into words by systemd's rules (systemd.syntax:
// double or single quotes, C escapes, whitespace between words), then its
// specifiers resolved; "%%" is the only one these units may contain.
std::vector<std::string> splitUnitWords(const std::string& value) {
    // Each turn of the outer loop skips blanks, gathers one word while undoing quotes and escapes,
    // then resolves its specifiers. From `"/opt/my apps/100%%" run` come the two words `/opt/my
    // apps/100%` and `run`: the blank inside the quotes is kept, the one after them ends the word.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        // Blanks at the end of the value stop here; going on would add an empty word. A written
        // `""` still counts as a word, since its quotes are characters to read.
        if (i == value.size()) break;
        std::string word;
        // The character that opened the quoted part, or 0 outside one. Remembering which it was
        // lets the other kind stand for itself, as the apostrophe does in `"it's"`.
        char quote = 0;
        for (; i < value.size(); ++i) {
            const char c = value[i];
            if (quote == 0 && (c == ' ' || c == '\t')) break;
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (quote != 0 && c == quote) {
                // A closing quote ends the quoted part but not the word: `a"b c"d` is the single
                // word `ab cd`.
                quote = 0;
            } else if (c == '\\' && i + 1 < value.size()) {
                const char e = value[++i];
                if (e == 'n') {
                    word += '\n';
                } else if (e == 't') {
                    word += '\t';
                } else if (e == 'x' && i + 2 < value.size()) {
                    // i stands on the x here, and the condition above ensures that two more
                    // characters follow. They are read as one byte in hexadecimal, so `\x7f` gives
                    // the byte 0x7f; i then moves to the second digit and the loop steps past it.
                    word += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    // Other escaped characters stand for themselves, which turns `\"` into a quote
                    // and `\\` into one backslash.
                    word += e;
                }
            } else {
                word += c;
            }
        }
        EXPECT_EQ(quote, 0) << "unclosed quote in " << value;
        // Specifiers are resolved on the unquoted word. `"%%n%%%%"` is first `%%n%%%%` and then
        // `%n%%`: at each percent sign the index moves on to its partner, and one of the two is
        // kept.
        std::string resolved;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (word[k] == '%') {
                EXPECT_TRUE(k + 1 < word.size() && word[k + 1] == '%') << "specifier in " << value;
                ++k;
            }
            resolved += word[k];
        }
        words.push_back(resolved);
    }
    return words;
}

TEST(systemd_units, WordsAreQuotedForUnitFiles) {
    // Pairs a word with the exact text wanted for it. Blanks, a dollar sign, an apostrophe and
    // non-ASCII text need no more than the surrounding double quotes; percent signs are doubled,
    // double quotes and backslashes escaped, and control bytes written as escapes. The empty word
    // must still be written, as a pair of quotes.
    const struct {
        const char* word;
        const char* written;
    } cases[] = {
        {"/opt/my apps/talvane", R"("/opt/my apps/talvane")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {"it's", R"("it's")"},
        {"100%", R"("100%%")"},
        {"%n%%", R"("%%n%%%%")"},
        {R"(C:\temp)", R"("C:\\temp")"},
        {"$HOME ${X}", R"("$HOME ${X}")"},
        {"two\nlines\ttab", R"("two\nlines\ttab")"},
        {"\x01\x7f", R"("\x01\x7f")"},
        {"数据 ü", R"("数据 ü")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteUnitWord(c.word), c.written) << c.word;
        // Splitting the text again must give back exactly one word, the one put in. This catches
        // an expected text in the table that is itself wrong, for example one that would be read
        // as two words.
        EXPECT_EQ(splitUnitWords(quoteUnitWord(c.word)), std::vector<std::string>{c.word})
            << c.word;
    }
    // A program path is judged more strictly than other words. Blanks, percent, dollar and
    // non-ASCII characters are accepted, but a relative path, either kind of quote, a backslash or
    // a line feed makes it unusable, even though quoteUnitWord can write such characters.
    const struct {
        const char* path;
        bool usable;
    } programs[] = {{"/usr/bin/talvane", true},    {"/home/a b/100% $x/talvane", true},
                    {"/opt/数据/talvane", true},   {"talvane", false},
                    {"/opt/\"q\"/talvane", false}, {"/opt/it's/talvane", false},
                    {"/opt/a\\b/talvane", false},  {"/opt/a\nb/talvane", false}};
    for (const auto& p : programs) EXPECT_EQ(usableAsUnitProgram(p.path), p.usable) << p.path;
}

TEST(systemd_units, TheDataFolderNamesTheInstance) {
    {
        // The block ends this ScopedEnv before the next one is made for the same variable, so the
        // two do not nest.
        testing::ScopedEnv chosen("TALVANE_DATA_DIR", nullptr);
        const auto options = timersForDataFolder("/home/u/.config/Talvane", "/usr/bin/talvane");
        EXPECT_EQ(options.target.instanceId, "org.talvane.Talvane");
        EXPECT_EQ(options.target.dataDir, "/home/u/.config/Talvane");
        EXPECT_EQ(options.target.program, "/usr/bin/talvane");
    }
    testing::ScopedEnv chosen("TALVANE_DATA_DIR", "data");
    // A relative folder has to be made absolute before it goes into a unit, because the service
    // does not start in the directory the schedule was made from. The instance id is expected to
    // come from the absolute path as well; from "data" alone, two different folders would share
    // one id.
    const auto relative = timersForDataFolder("data", "/usr/bin/talvane");
    const std::string absolute = (fs::current_path() / "data").string();
    EXPECT_EQ(relative.target.dataDir, absolute);
    EXPECT_EQ(relative.target.instanceId, instanceId(absolute, false));
    EXPECT_TRUE(relative.target.instanceId.starts_with("org.talvane.Talvane.d"));
}

// The user's own data folder named through TALVANE_DATA_DIR (as it is or
// through a link) is still the default application: one window and one set
// of units for one catalogue, not a second of each.
TEST(systemd_units, TheUsersOwnFolderChosenByNameIsTheDefaultInstance) {
    testing::TempDir dir;
    const fs::path own = dir / "config" / "Talvane";
    fs::create_directories(own);
    fs::create_directory_symlink(own, dir / "link");
    fs::create_directories(dir / "other");
    // The configuration folder decides which folder is the user's own.
    const testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    // The folder and the link to it must give the same id, so comparing the two path texts is not
    // enough to pass.
    for (const fs::path& name : {own, dir / "link"}) {
        const testing::ScopedEnv chosen("TALVANE_DATA_DIR", name.c_str());
        EXPECT_EQ(timersForDataFolder(name.string(), "/usr/bin/talvane").target.instanceId,
                  "org.talvane.Talvane")
            << name;
    }
    // The opposite case: a folder that exists next to the user's own keeps an id derived from its
    // path. Without it, code that called every folder the default would pass.
    const testing::ScopedEnv chosen("TALVANE_DATA_DIR", (dir / "other").c_str());
    EXPECT_EQ(timersForDataFolder((dir / "other").string(), "/usr/bin/talvane").target.instanceId,
              instanceId((dir / "other").string(), false));
}

TEST(systemd_units, SchedulesRunTheTalvaneProgramThatIsThere) {
    testing::TempDir dir;
    // Writes a small shell script at the given place below the temporary folder and answers its
    // absolute path. The mode is a parameter so that one talvane can be made without the right to
    // execute it.
    const auto program = [&](const std::string& path, unsigned mode = 0755) {
        return dir.write(path, "#!/bin/sh\n", mode).string();
    };
    // Installed side by side; a build tree (src/app, src/tools); a build
    // without the application; a talvane that is not executable, or a folder.
    const std::string installed = program("usr/bin/talvane");
    const std::string installedHeadless = program("usr/bin/talvane-headless");
    const std::string built = program("build/src/app/talvane");
    const std::string builtHeadless = program("build/src/tools/talvane-headless");
    const std::string headlessOnly = program("asan/src/tools/talvane-headless");
    program("plain/talvane", 0644);
    const std::string besidePlain = program("plain/talvane-headless");
    fs::create_directories(dir / "folder" / "talvane");
    const std::string besideFolder = program("folder/talvane-headless");
    // This talvane exists and can be executed, but the double quote in its folder's name makes a
    // path that a unit cannot use as its program, so it must be turned down too.
    program("quote\"d/talvane");
    const std::string besideQuoted = program("quote\"d/talvane-headless");
    // Which program a schedule should start, given the one that is running. The application runs
    // itself; the headless driver leads to the talvane beside it or, in a build tree, from
    // build/src/tools to build/src/app. nullopt means that there is none to use: the asan tree,
    // for one, has a src/tools but no src/app.
    const struct {
        std::string running;
        std::optional<std::string> runs;
    } cases[] = {
        {installed, installed},       {installedHeadless, installed}, {builtHeadless, built},
        {headlessOnly, std::nullopt}, {besidePlain, std::nullopt},    {besideFolder, std::nullopt},
        {besideQuoted, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(programForSchedules(c.running), c.runs) << c.running;
}

TEST(systemd_units, UnitsNamesCarryTheInstanceAndTheEntry) {
    // The instance comes before the entry number, so entries with the same number in two data
    // folders get different units.
    EXPECT_EQ(timerUnitName("org.talvane.Talvane", 12), "org.talvane.Talvane.entry-12.timer");
    EXPECT_EQ(serviceUnitName("org.talvane.Talvane.d0123456789abcdef", 3),
              "org.talvane.Talvane.d0123456789abcdef.entry-3.service");
}

// An entry name that would add directives, continue a line or resolve
// specifiers if it reached a unit as it stands.
const std::string kHostileName = "备份\nExecStartPre=/bin/false\r[Install]\x01 100% %n tail\\";

TEST(systemd_units, TheDescriptionNamesTheEntryOnOneLine) {
    using namespace std::string_literals;
    // Control characters become visible escapes, invalid UTF-8 becomes U+FFFD, percent signs are
    // doubled and blanks around the name are cut; a name with nothing left falls back to "entry
    // 5". Backslashes stay as they are, even at the end of a name: " (entry 5)" follows them, so
    // they are not last on the line, where systemd would join the next line to it. The s suffix
    // keeps the NUL inside its test name.
    const struct {
        std::string name;
        std::string description;  // as written in the unit
    } cases[] = {
        {"每日备份", "Talvane: 每日备份 (entry 5)"},
        {"  每日备份\t", "Talvane: 每日备份 (entry 5)"},
        {"a\nExecStartPre=/bin/false", "Talvane: a\\nExecStartPre=/bin/false (entry 5)"},
        {"a\rOnActiveSec=1", "Talvane: a\\x0dOnActiveSec=1 (entry 5)"},
        {"a\0b"s, "Talvane: a\\x00b (entry 5)"},
        {"a\x7f\u0085b", "Talvane: a\\x7f\\u0085b (entry 5)"},
        {"100% %n %h", "Talvane: 100%% %%n %%h (entry 5)"},
        {"say \"hi\" C:\\tail\\", "Talvane: say \"hi\" C:\\tail\\ (entry 5)"},
        {"bad \xff byte", "Talvane: bad \uFFFD byte (entry 5)"},
        {" \n ", "Talvane: entry 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unitDescription(5, c.name), c.description) << c.name;
        const UnitTarget target{"org.talvane.Talvane", "/usr/bin/talvane", "/data"};
        // Each unit is built twice, once with the name under test and once with "x". The second
        // gives the expected number of lines, so the test need not know how the units are laid
        // out.
        const std::pair<std::string, std::string> units[] = {
            {timerUnitText(5, c.name, "daily"), timerUnitText(5, "x", "daily")},
            {serviceUnitText(target, 5, c.name), serviceUnitText(target, 5, "x")},
        };
        for (const auto& [text, plain] : units) {
            EXPECT_EQ(unitValue(text, "Description"), c.description) << c.name;
            // Every line is the unit's own: the same lines as with a plain
            // name, and no control character but their ends.
            EXPECT_EQ(std::ranges::count(text, '\n'), std::ranges::count(plain, '\n')) << c.name;
            EXPECT_TRUE(std::ranges::all_of(text, [](char ch) {
                // char may be signed, and the bytes of UTF-8 text such as 每 would then be negative
                // and fail the comparison with 0x20. As unsigned values they are 0x80 or more and
                // pass.
                const auto byte = static_cast<unsigned char>(ch);
                return ch == '\n' || (byte >= 0x20 && byte != 0x7f);
            })) << c.name;
        }
    }
}

class UnitFilesOnDisk : public ::testing::Test {
protected:
    // Prepares what both tests share: a stub program, a data folder, a place for the unit files
    // and a runtime folder. target_ then ties the program and the data folder to one instance id.
    UnitFilesOnDisk() {
        // A program and a data folder at paths that need quoting.
        program_ = (dir_ / "bin 100% $HOME ü" / "talvane").string();
        // The data folder can carry quotes and a backslash because it is written as a quoted word
        // in Environment=. The program path above keeps to characters that usableAsUnitProgram
        // accepts.
        dataDir_ = (dir_ / "data \"q\" 'x' 50% $HOME \\ ü").string();
        // The stub writes its own path and its arguments, one to a line, into the file argv in the
        // data folder, where a test can read how it was started.
        dir_.write("bin 100% $HOME ü/talvane",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$0\" \"$@\" > \"$TALVANE_DATA_DIR/argv\"\n",
                   0755);
        fs::create_directories(dataDir_);
        fs::create_directories(dir_ / "units");
        fs::create_directories(dir_ / "runtime");
        // The XDG rules want a runtime folder that its owner alone can enter, so the mode is set
        // here and not left to the umask.
        fs::permissions(dir_ / "runtime", fs::perms::owner_all);
        target_ = {"org.talvane.Talvane.d00000000000000aa", program_, dataDir_};
    }

    testing::TempDir dir_;
    std::string program_;
    std::string dataDir_;
    UnitTarget target_;
};

TEST_F(UnitFilesOnDisk, SystemdAnalyzeVerifiesTheUnits) {
    const auto tool = lookPath("systemd-analyze");
    TALVANE_SKIP_UNLESS(tool.has_value(), "systemd-analyze is not installed");
    // Both files take their names from the functions that name the real units. The names differ in
    // their suffix alone, which matters because a timer by default starts the service of the same
    // name.
    const std::string timer = (dir_ / "units" / timerUnitName(target_.instanceId, 42)).string();
    const std::string service = (dir_ / "units" / serviceUnitName(target_.instanceId, 42)).string();
    dir_.write("units/" + timerUnitName(target_.instanceId, 42),
               timerUnitText(42, kHostileName, "Mon..Fri *-*-* 09:00:00"));
    dir_.write("units/" + serviceUnitName(target_.instanceId, 42),
               serviceUnitText(target_, 42, kHostileName));
    // --user needs a runtime folder of its own here; verify also checks that
    // ExecStart='s program exists, so a path split wrongly fails it.
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                       "PATH=/usr/bin:/bin", "HOME=" + dir_.path().string()};
    const Ran verified =
        run(*tool, {"systemd-analyze", "verify", "--user", "--man=no", timer, service}, env);
    EXPECT_TRUE(verified.exit.success()) << verified.exit.text() << "\n" << verified.err;
    // An exit status of 0 is not enough: a warning about a line in the units must fail the test
    // too.
    EXPECT_EQ(verified.err, "");

    // The same check refuses a program that does not exist: it can fail.
    UnitTarget missing = target_;
    // The folder is the same and exists; the file alone is missing. The service is written over
    // the earlier one and the timer left untouched, so the program is the one thing that differs
    // from the run that passed.
    missing.program = (dir_ / "bin 100% $HOME ü" / "missing").string();
    dir_.write("units/" + serviceUnitName(target_.instanceId, 42),
               serviceUnitText(missing, 42, kHostileName));
    const Ran refused =
        run(*tool, {"systemd-analyze", "verify", "--user", "--man=no", timer, service}, env);
    EXPECT_FALSE(refused.exit.success());
    // The message must name the missing program by its last part, which shows that the refusal has
    // this cause and no other.
    EXPECT_NE(refused.err.find("missing is not executable"), std::string::npos) << refused.err;
}

TEST_F(UnitFilesOnDisk, TheServiceCommandRunsAsTheTimerRunsIt) {
    const std::string text = serviceUnitText(target_, 42, "每日备份");
    EXPECT_EQ(unitValue(text, "Type"), "oneshot");
    const std::vector<std::string> argv = splitUnitWords(unitValue(text, "ExecStart"));
    // Asserted, not just expected: the first word is started below, and a wrongly split path must
    // not be run.
    ASSERT_EQ(argv, (std::vector<std::string>{program_, "run", "--scheduled", "42"}));
    const std::vector<std::string> environment = splitUnitWords(unitValue(text, "Environment"));
    // The whole assignment is one word. If the quoting failed, it would break at the first blank
    // in the folder's name and the variable would end at "data".
    ASSERT_EQ(environment, std::vector<std::string>{"TALVANE_DATA_DIR=" + dataDir_});
    const std::string timer = timerUnitText(42, "每日备份", "Mon..Fri *-*-* 09:00:00");
    EXPECT_EQ(unitValue(timer, "OnCalendar"), "Mon..Fri *-*-* 09:00:00");
    // Persistent makes the manager catch up on a run missed while the machine was off, and
    // AccuracySec replaces systemd's default leeway of a minute. WantedBy ties the enabled timer
    // to the target that starts timers.
    EXPECT_EQ(unitValue(timer, "Persistent"), "true");
    EXPECT_EQ(unitValue(timer, "AccuracySec"), "1s");
    EXPECT_EQ(unitValue(timer, "WantedBy"), "timers.target");

    // Run with only the unit's environment, as the manager starts it.
    const Ran ran =
        run(argv[0], argv, std::vector<std::string>{environment[0], "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(ran.exit.success()) << ran.exit.text() << ran.err;
    // The stub found this file through TALVANE_DATA_DIR, so reading it here also proves that the
    // variable arrived intact. The first line is the program's path with its percent sign and
    // $HOME unchanged.
    EXPECT_EQ(testing::readText(dataDir_ + "/argv"), program_ + "\nrun\n--scheduled\n42\n");
}

TEST(systemd_units, CalendarOutputIsRead) {
    const auto check = parseCalendarOutput(
        "  Original form: Mon..Fri 09:00\n"
        "Normalized form: Mon..Fri *-*-* 09:00:00\n"
        "    Next elapse: Thu 2026-12-17 09:00:00 CET\n"
        "       (in UTC): Thu 2026-12-17 08:00:00 UTC\n"
        "       From now: 23h left\n");
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->normalized, "Mon..Fri *-*-* 09:00:00");
    // Taken from the "Next elapse" line, without weekday and zone and with a T in the middle. The
    // UTC line below it would give 08:00:00.
    EXPECT_EQ(check->nextRun, "2026-12-17T09:00:00");
    const auto never = parseCalendarOutput(
        "  Original form: 2020-01-01\nNormalized form: 2020-01-01 00:00:00\n    Next elapse: "
        "never\n");
    ASSERT_TRUE(never.has_value());
    // A calendar that never elapses again is still valid: the check has a value and its next run
    // is empty. Text without the expected lines, as in the next check, gives no value at all.
    EXPECT_EQ(never->nextRun, "");
    EXPECT_FALSE(parseCalendarOutput("Failed to parse calendar specification").has_value());
}

}  // namespace
}  // namespace talvane
