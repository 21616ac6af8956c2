#include "catalog/records.h"

namespace talvane {

namespace {

// The record as an object with its fields in list order; a list of records
// becomes an array (an empty one too).
template <typename Record>
nlohmann::ordered_json recordJson(const Record& record) {
    auto j = nlohmann::ordered_json::object();
    forEachField<Record>([&](const auto& f) { j[f.key] = record.*(f.member); });
    return j;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Group& g) {
    j = recordJson(g);
}

void to_json(nlohmann::ordered_json& j, const Entry& e) {
    j = recordJson(e);
}

void to_json(nlohmann::ordered_json& j, const Setting& s) {
    j = recordJson(s);
}

void to_json(nlohmann::ordered_json& j, const AppState& s) {
    j = recordJson(s);
}

void to_json(nlohmann::ordered_json& j, const RunRecord& r) {
    j = recordJson(r);
}

}  // namespace talvane
