#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/fields.h"

namespace talvane {

// Where a run stands. Only the wire (events, results, run records) and the
// run history's column hold it as text. Skipped: a scheduled run that found
// its entry running and did not start.
enum class RunStatus { Running, Success, Failed, Stopped, Skipped };

// "running", "success", "failed", "stopped" or "skipped".
constexpr std::string_view runStatusText(RunStatus status) {
    switch (status) {
        case RunStatus::Running:
            return "running";
        case RunStatus::Success:
            return "success";
        case RunStatus::Failed:
            return "failed";
        case RunStatus::Stopped:
            return "stopped";
        case RunStatus::Skipped:
            return "skipped";
    }
    return "failed";
}

// The status a text names; any other text reads as Failed.
constexpr RunStatus runStatusFromText(std::string_view text) {
    for (const RunStatus status : {RunStatus::Running, RunStatus::Success, RunStatus::Failed,
                                   RunStatus::Stopped, RunStatus::Skipped}) {
        if (runStatusText(status) == text) return status;
    }
    return RunStatus::Failed;
}

// The hooks the record encoders and the row reader find for an enumeration.
constexpr std::string_view wireText(RunStatus status) {
    return runStatusText(status);
}
constexpr void readWireText(std::string_view text, RunStatus& status) {
    status = runStatusFromText(text);
}

// Who started a run: the window (a click, a key, the palette), the command
// line, or a timer.
enum class RunOrigin { Window, Command, Schedule };

// "window", "command" or "schedule".
constexpr std::string_view wireText(RunOrigin origin) {
    switch (origin) {
        case RunOrigin::Window:
            return "window";
        case RunOrigin::Command:
            return "command";
        case RunOrigin::Schedule:
            return "schedule";
    }
    return "window";
}
// Any other text (none, in records written before origins) reads as Window.
constexpr void readWireText(std::string_view text, RunOrigin& origin) {
    origin = RunOrigin::Window;
    for (const RunOrigin o : {RunOrigin::Command, RunOrigin::Schedule}) {
        if (wireText(o) == text) origin = o;
    }
}

struct Group {
    std::int64_t id = 0;
    std::string name;
    std::string icon;
    std::int64_t sortOrder = 0;
    std::string createdAt;
    std::string updatedAt;
};

// A value asked for before a run ("text", "secret", "choice", "file" or
// "directory"). A secret's value is never stored; its default is always "".
struct Parameter {
    std::string name;  // an identifier, unique within the entry
    std::string label;
    std::string kind = "text";
    std::string defaultValue;
    std::vector<std::string> choices;  // a choice's options; empty for the other kinds
    bool required = false;
};

// A variable set in a run's environment, literally. A secret one's value
// lives in the keyring (SecretStore), never in the catalogue: `value` is
// empty in every record read or sent, and valueSet tells whether the keyring
// holds one.
struct EnvironmentVariable {
    std::string name;  // an identifier, unique within the entry
    std::string value;
    bool secret = false;
    bool valueSet = true;
};

// The values a run was given, by parameter name, in the entry's order;
// written on the wire as an object.
struct ParameterValues {
    std::vector<std::pair<std::string, std::string>> items;

    const std::string* find(std::string_view name) const {
        for (const auto& [key, value] : items) {
            if (key == name) return &value;
        }
        return nullptr;
    }
    bool operator==(const ParameterValues&) const = default;
};

struct Entry {
    std::int64_t id = 0;
    std::int64_t groupId = 0;
    std::string name;
    std::string icon;
    std::string scriptPath;
    std::string workingDirectory;
    std::string arguments;
    bool showTerminal = false;
    std::vector<Parameter> parameters;
    std::vector<EnvironmentVariable> environment;
    // A systemd calendar expression as normalised when saved; "" for none.
    std::string schedule;
    // Local time of the schedule's next elapse ("YYYY-MM-DDTHH:MM:SS"); ""
    // without a schedule or when it never elapses again. Not stored: the
    // service fills it in.
    std::string nextRun;
    std::int64_t sortOrder = 0;
    std::int64_t clickCount = 0;
    std::string lastClickedAt;
    std::string createdAt;
    std::string updatedAt;
};

struct Setting {
    std::string key;
    std::string value;
};

struct AppState {
    std::vector<Group> groups;
    std::vector<Entry> entries;
    std::vector<Setting> settings;
};

struct GroupInput {
    std::string name;
    std::string icon;
};

struct EntryInput {
    std::int64_t groupId = 0;
    std::string name;
    std::string icon;
    std::string scriptPath;
    std::string workingDirectory;
    std::string arguments;
    bool showTerminal = false;
    std::vector<Parameter> parameters;
    std::vector<EnvironmentVariable> environment;
    std::string schedule;  // a systemd calendar expression; "" for none
};

// One finished run as the run history keeps it (table run_history).
struct RunRecord {
    std::int64_t id = 0;
    std::int64_t entryId = 0;
    std::string entryName;                 // the entry's name when it ran
    RunStatus status = RunStatus::Failed;  // Success, Failed, Stopped or Skipped
    int exitCode = -1;
    std::string error;
    std::string output;  // the run's retained tail, as in its result
    std::string startedAt;
    std::string endedAt;
    std::int64_t durationMs = 0;
    ParameterValues parameters;  // secrets as the mask
    RunOrigin origin = RunOrigin::Window;
};

// An entry's newest run in the history (one that ran, not a skipped one), as
// a card shows its outcome after the window starts: a few columns of its
// run_history row.
struct LastRun {
    std::int64_t entryId = 0;
    RunStatus status = RunStatus::Failed;  // Success, Failed or Stopped
    std::string startedAt;
    std::string endedAt;
    std::int64_t durationMs = 0;
    int exitCode = -1;
};

// Each record's one list of fields (see core/fields.h): its key on the wire
// and, for the stored records, its column and when the column is written.
// The table's schema is made by the migration (database.cpp), which a test
// checks against these lists.

template <>
struct RecordFields<Group> {
    static constexpr const char* table = "groups";
    static constexpr auto list =
        std::tuple{field("id", "id", &Group::id, Written::Never),
                   field("name", "name", &Group::name, Written::Always),
                   field("icon", "icon", &Group::icon, Written::Always),
                   field("sortOrder", "sort_order", &Group::sortOrder, Written::OnInsert),
                   field("createdAt", "created_at", &Group::createdAt, Written::OnInsert),
                   field("updatedAt", "updated_at", &Group::updatedAt, Written::Always)};
};

// The click counters have a statement of their own (Catalog::recordEntryClick).
template <>
struct RecordFields<Entry> {
    static constexpr const char* table = "entries";
    static constexpr auto list = std::tuple{
        field("id", "id", &Entry::id, Written::Never),
        field("groupId", "group_id", &Entry::groupId, Written::Always),
        field("name", "name", &Entry::name, Written::Always),
        field("icon", "icon", &Entry::icon, Written::Always),
        field("scriptPath", "script_path", &Entry::scriptPath, Written::Always),
        field("workingDirectory", "working_directory", &Entry::workingDirectory, Written::Always),
        field("arguments", "arguments", &Entry::arguments, Written::Always),
        field("showTerminal", "show_terminal", &Entry::showTerminal, Written::Always),
        field("parameters", "parameters", &Entry::parameters, Written::Always),
        field("environment", "environment", &Entry::environment, Written::Always),
        field("schedule", "schedule", &Entry::schedule, Written::Always),
        field("nextRun", &Entry::nextRun),
        field("sortOrder", "sort_order", &Entry::sortOrder, Written::Always),
        field("clickCount", "click_count", &Entry::clickCount, Written::Never),
        field("lastClickedAt", "last_clicked_at", &Entry::lastClickedAt, Written::Never),
        field("createdAt", "created_at", &Entry::createdAt, Written::OnInsert),
        field("updatedAt", "updated_at", &Entry::updatedAt, Written::Always)};
};

template <>
struct RecordFields<Setting> {
    static constexpr const char* table = "settings";
    static constexpr auto list =
        std::tuple{field("key", "key", &Setting::key, Written::Always),
                   field("value", "value", &Setting::value, Written::Always)};
};

template <>
struct RecordFields<AppState> {
    static constexpr auto list =
        std::tuple{field("groups", &AppState::groups), field("entries", &AppState::entries),
                   field("settings", &AppState::settings)};
};

template <>
struct RecordFields<GroupInput> {
    static constexpr auto list =
        std::tuple{field("name", &GroupInput::name), field("icon", &GroupInput::icon)};
};

template <>
struct RecordFields<EntryInput> {
    static constexpr auto list =
        std::tuple{field("groupId", &EntryInput::groupId),
                   field("name", &EntryInput::name),
                   field("icon", &EntryInput::icon),
                   field("scriptPath", &EntryInput::scriptPath),
                   field("workingDirectory", &EntryInput::workingDirectory),
                   field("arguments", &EntryInput::arguments),
                   field("showTerminal", &EntryInput::showTerminal),
                   field("parameters", &EntryInput::parameters),
                   field("environment", &EntryInput::environment),
                   field("schedule", &EntryInput::schedule)};
};

// A run record is written once, when its run has ended.
template <>
struct RecordFields<RunRecord> {
    static constexpr const char* table = "run_history";
    static constexpr auto list =
        std::tuple{field("id", "id", &RunRecord::id, Written::Never),
                   field("entryId", "entry_id", &RunRecord::entryId, Written::OnInsert),
                   field("entryName", "entry_name", &RunRecord::entryName, Written::OnInsert),
                   field("status", "status", &RunRecord::status, Written::OnInsert),
                   field("exitCode", "exit_code", &RunRecord::exitCode, Written::OnInsert),
                   field("error", "error", &RunRecord::error, Written::OnInsert),
                   field("output", "output", &RunRecord::output, Written::OnInsert),
                   field("startedAt", "started_at", &RunRecord::startedAt, Written::OnInsert),
                   field("endedAt", "ended_at", &RunRecord::endedAt, Written::OnInsert),
                   field("durationMs", "duration_ms", &RunRecord::durationMs, Written::OnInsert),
                   field("parameters", "parameters", &RunRecord::parameters, Written::OnInsert),
                   field("origin", "origin", &RunRecord::origin, Written::OnInsert)};
};

// Read from run_history, never written as such (RunRecord writes the rows).
template <>
struct RecordFields<LastRun> {
    static constexpr const char* table = "run_history";
    static constexpr auto list =
        std::tuple{field("entryId", "entry_id", &LastRun::entryId, Written::Never),
                   field("status", "status", &LastRun::status, Written::Never),
                   field("startedAt", "started_at", &LastRun::startedAt, Written::Never),
                   field("endedAt", "ended_at", &LastRun::endedAt, Written::Never),
                   field("durationMs", "duration_ms", &LastRun::durationMs, Written::Never),
                   field("exitCode", "exit_code", &LastRun::exitCode, Written::Never)};
};

// Stored as JSON text in the entry's columns "parameters" and "environment".
template <>
struct RecordFields<Parameter> {
    static constexpr auto list = std::tuple{
        field("name", &Parameter::name),       field("label", &Parameter::label),
        field("kind", &Parameter::kind),       field("defaultValue", &Parameter::defaultValue),
        field("choices", &Parameter::choices), field("required", &Parameter::required)};
};

template <>
struct RecordFields<EnvironmentVariable> {
    static constexpr auto list = std::tuple{field("name", &EnvironmentVariable::name),
                                            field("value", &EnvironmentVariable::value),
                                            field("secret", &EnvironmentVariable::secret),
                                            field("valueSet", &EnvironmentVariable::valueSet)};
};

}  // namespace talvane
