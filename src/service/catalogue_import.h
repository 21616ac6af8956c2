#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "catalog/catalog.h"
#include "core/fields.h"
#include "core/result.h"

namespace talvane {

class ScheduleTimers;

// A group an import created or put entries into, in the document's order.
struct ImportedGroupReport {
    std::string name;
    bool created = false;      // a new group; else one of the same name that was there
    std::int64_t entries = 0;  // how many entries it received
};

// Something of an imported entry that needs the user: a secret variable
// without a value (detail: its name), or a schedule left out (detail: the
// expression).
struct ImportNote {
    std::int64_t entryId = 0;
    std::string group;
    std::string entry;
    std::string detail;
};

// What an import added and what it could not bring along.
struct ImportReport {
    std::string file;  // the file read; "" when the user cancelled the choice
    std::vector<ImportedGroupReport> groups;
    std::vector<ImportNote> secrets;    // secret variables that need a value
    std::vector<ImportNote> schedules;  // schedules imported as none
    std::string schedulesReason;        // why they were left out; "" when none was
};

template <>
struct RecordFields<ImportedGroupReport> {
    static constexpr auto list = std::tuple{field("name", &ImportedGroupReport::name),
                                            field("created", &ImportedGroupReport::created),
                                            field("entries", &ImportedGroupReport::entries)};
};

template <>
struct RecordFields<ImportNote> {
    static constexpr auto list =
        std::tuple{field("entryId", &ImportNote::entryId), field("group", &ImportNote::group),
                   field("entry", &ImportNote::entry), field("detail", &ImportNote::detail)};
};

template <>
struct RecordFields<ImportReport> {
    static constexpr auto list = std::tuple{
        field("file", &ImportReport::file), field("groups", &ImportReport::groups),
        field("secrets", &ImportReport::secrets), field("schedules", &ImportReport::schedules),
        field("schedulesReason", &ImportReport::schedulesReason)};
};

// Adds a catalogue document's groups and entries to the catalogue (see
// Catalog::importGroups: nothing is overwritten, and nothing is added on a
// fault). Each entry is refused as saving it would refuse it; its schedule
// is checked and its timer installed as on saving. Where timers cannot be
// used (none given, no user manager, no program for them to run, a timer
// that does not install), the entries come without their schedules, which
// the report lists with the reason. An expression the timers refuse fails
// the import.
Result<ImportReport> importCatalogue(Catalog& catalog, ScheduleTimers* timers,
                                     std::string_view document);

// The report as talvane import tells it, one line each (texts::kImported*).
std::string importReportText(const ImportReport& report);

}  // namespace talvane
