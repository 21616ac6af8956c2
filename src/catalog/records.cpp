#include "catalog/records.h"

namespace talvane {

void to_json(nlohmann::ordered_json& j, const Group& g) {
    j = nlohmann::ordered_json{{"id", g.id},
                               {"name", g.name},
                               {"icon", g.icon},
                               {"sortOrder", g.sortOrder},
                               {"createdAt", g.createdAt},
                               {"updatedAt", g.updatedAt}};
}

void to_json(nlohmann::ordered_json& j, const Entry& e) {
    j = nlohmann::ordered_json{{"id", e.id},
                               {"groupId", e.groupId},
                               {"name", e.name},
                               {"icon", e.icon},
                               {"scriptPath", e.scriptPath},
                               {"workingDirectory", e.workingDirectory},
                               {"arguments", e.arguments},
                               {"showTerminal", e.showTerminal},
                               {"sortOrder", e.sortOrder},
                               {"clickCount", e.clickCount},
                               {"lastClickedAt", e.lastClickedAt},
                               {"createdAt", e.createdAt},
                               {"updatedAt", e.updatedAt}};
}

void to_json(nlohmann::ordered_json& j, const Setting& s) {
    j = nlohmann::ordered_json{{"key", s.key}, {"value", s.value}};
}

namespace {
template <typename T>
nlohmann::ordered_json listJson(const std::vector<T>& items) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& item : items) list.push_back(item);
    return list;
}
}  // namespace

void to_json(nlohmann::ordered_json& j, const AppState& s) {
    j = nlohmann::ordered_json::object();
    j["groups"] = listJson(s.groups);
    j["entries"] = listJson(s.entries);
    j["settings"] = listJson(s.settings);
}

void to_json(nlohmann::ordered_json& j, const RunRecord& r) {
    j = nlohmann::ordered_json{{"id", r.id},
                               {"entryId", r.entryId},
                               {"entryName", r.entryName},
                               {"status", r.status},
                               {"exitCode", r.exitCode},
                               {"error", r.error},
                               {"output", r.output},
                               {"startedAt", r.startedAt},
                               {"endedAt", r.endedAt},
                               {"durationMs", r.durationMs}};
}

}  // namespace talvane
