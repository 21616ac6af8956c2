#pragma once

#include <cstdint>
#include <string>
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

// JSON forms with fixed key order; lists are always arrays.
void to_json(nlohmann::ordered_json& j, const Group& g);
void to_json(nlohmann::ordered_json& j, const Entry& e);
void to_json(nlohmann::ordered_json& j, const Setting& s);
void to_json(nlohmann::ordered_json& j, const AppState& s);
void to_json(nlohmann::ordered_json& j, const RunRecord& r);

}  // namespace talvane
