#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace talvane {

struct Group {
    std::int64_t id = 0;
    std::string name;
    std::string icon;
    std::int64_t sortOrder = 0;
    std::string createdAt;
    std::string updatedAt;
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
};

// One finished run as the run history keeps it (table run_history).
struct RunRecord {
    std::int64_t id = 0;
    std::int64_t entryId = 0;
    std::string entryName;  // the entry's name when it ran
    std::string status;     // "success", "failed" or "stopped"
    int exitCode = -1;
    std::string error;
    std::string output;  // the run's retained tail, as in its result
    std::string startedAt;
    std::string endedAt;
    std::int64_t durationMs = 0;
};

// A record's field as the bridge names it: its JSON key and its member.
template <typename Record, typename T>
struct Field {
    const char* key;
    T Record::*member;
};

template <typename Record, typename T>
constexpr Field<Record, T> field(const char* key, T Record::*member) {
    return {key, member};
}

// Every record's fields in their JSON order, one list per record. The JSON
// encoders (to_json below and the service's direct encoder) and the input
// decoders walk these lists; a field added to a record is added here too.
template <typename Record>
struct RecordFields;

template <>
struct RecordFields<Group> {
    static constexpr auto list = std::tuple{field("id", &Group::id),
                                            field("name", &Group::name),
                                            field("icon", &Group::icon),
                                            field("sortOrder", &Group::sortOrder),
                                            field("createdAt", &Group::createdAt),
                                            field("updatedAt", &Group::updatedAt)};
};

template <>
struct RecordFields<Entry> {
    static constexpr auto list = std::tuple{field("id", &Entry::id),
                                            field("groupId", &Entry::groupId),
                                            field("name", &Entry::name),
                                            field("icon", &Entry::icon),
                                            field("scriptPath", &Entry::scriptPath),
                                            field("workingDirectory", &Entry::workingDirectory),
                                            field("arguments", &Entry::arguments),
                                            field("showTerminal", &Entry::showTerminal),
                                            field("sortOrder", &Entry::sortOrder),
                                            field("clickCount", &Entry::clickCount),
                                            field("lastClickedAt", &Entry::lastClickedAt),
                                            field("createdAt", &Entry::createdAt),
                                            field("updatedAt", &Entry::updatedAt)};
};

template <>
struct RecordFields<Setting> {
    static constexpr auto list =
        std::tuple{field("key", &Setting::key), field("value", &Setting::value)};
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
                   field("showTerminal", &EntryInput::showTerminal)};
};

template <>
struct RecordFields<RunRecord> {
    static constexpr auto list = std::tuple{field("id", &RunRecord::id),
                                            field("entryId", &RunRecord::entryId),
                                            field("entryName", &RunRecord::entryName),
                                            field("status", &RunRecord::status),
                                            field("exitCode", &RunRecord::exitCode),
                                            field("error", &RunRecord::error),
                                            field("output", &RunRecord::output),
                                            field("startedAt", &RunRecord::startedAt),
                                            field("endedAt", &RunRecord::endedAt),
                                            field("durationMs", &RunRecord::durationMs)};
};

// Calls visit(field) for each of the record's fields, in order.
template <typename Record, typename Visit>
constexpr void forEachField(Visit&& visit) {
    std::apply([&](const auto&... fields) { (visit(fields), ...); }, RecordFields<Record>::list);
}

// Copies each field of from into the field of to with the same key and type.
template <typename From, typename To>
void copySameFields(const From& from, To& to) {
    forEachField<From>([&](const auto& source) {
        forEachField<To>([&](const auto& target) {
            using S = std::remove_cvref_t<decltype(from.*(source.member))>;
            using T = std::remove_cvref_t<decltype(to.*(target.member))>;
            if constexpr (std::is_same_v<S, T>) {
                if (std::string_view(source.key) == target.key) {
                    to.*(target.member) = from.*(source.member);
                }
            }
        });
    });
}

// JSON forms with fixed key order (the field lists); lists are always arrays.
void to_json(nlohmann::ordered_json& j, const Group& g);
void to_json(nlohmann::ordered_json& j, const Entry& e);
void to_json(nlohmann::ordered_json& j, const Setting& s);
void to_json(nlohmann::ordered_json& j, const AppState& s);
void to_json(nlohmann::ordered_json& j, const RunRecord& r);

}  // namespace talvane
