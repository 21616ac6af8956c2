/*
 * Adds a catalogue document to the catalogue and puts the outcome into words. The order of steps
 * matters: the document is read, its secret placeholders and schedules are checked, and only then
 * does the catalogue change, so a fault found earlier leaves it untouched. Timers come last
 * because they need the ids of the stored entries. A timer that fails to install does not undo the
 * import; its entry is saved again without a schedule. The schedules as the file gave them are
 * kept aside by position, because the records themselves are changed on the way.
 */
#include "service/catalogue_import.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "core/texts.h"
#include "execution/run_input.h"
#include "ports/schedule_timers.h"
#include "service/catalogue_document.h"

namespace talvane {

namespace {

// Indexes count from 0 and the message from 1: group 0, entry 2 reads as group 1, entry 3.
std::string entryAt(std::size_t group, std::size_t entry) {
    return fmt::format(texts::kImportedEntryAt, group + 1, entry + 1);
}

// Each entry's schedule as the file gives it (trimmed), by group and entry.
using FileSchedules = std::vector<std::vector<std::string>>;

// Puts each schedule in the form saving stores (trimmed, then as the timers
// normalise it) and answers why the schedules are left out ("" when they
// are not); then every schedule is cleared. Fails for an expression the
// timers refuse, as saving it would.
Result<std::string> prepareSchedules(std::vector<ImportGroup>& groups, ScheduleTimers* timers,
                                     FileSchedules& written) {
    bool any = false;
    // One row per group, also for a group without entries, so that written[g][e] always belongs to
    // groups[g].entries[e].
    written.assign(groups.size(), {});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (EntryInput& entry : groups[g].entries) {
            entry.schedule = std::string(trimSpace(entry.schedule));
            // Kept before normalising, so a report can show the expression the user knows from the
            // file. One of blanks alone is empty by now and counts as none.
            written[g].push_back(entry.schedule);
            any = any || !entry.schedule.empty();
        }
    }
    // Without a schedule the timers are not asked at all, so a document like that imports with no
    // reason given even where timers are missing.
    if (!any) return std::string();
    // A reason set here ends both loops before they start and skips the block after them, so a
    // null timers is not dereferenced.
    std::string reason = timers == nullptr ? std::string(texts::kSystemdUnavailable) : "";
    for (std::size_t g = 0; g < groups.size() && reason.empty(); ++g) {
        for (std::size_t e = 0; e < groups[g].entries.size() && reason.empty(); ++e) {
            EntryInput& entry = groups[g].entries[e];
            if (entry.schedule.empty()) continue;
            auto checked = timers->check(entry.schedule);
            if (checked) {
                entry.schedule = checked->normalized;
                continue;
            }
            // Invalid speaks of the expression itself and ends the import. Another kind of error
            // means the check could not be made, which costs the schedules but not the entries;
            // the reason then ends both loops, and later expressions go unchecked.
            if (checked.error().kind == ErrorKind::Invalid) {
                return fail(ErrorKind::Invalid,
                            entryAt(g, e) + fmt::format(texts::kScheduleInvalid, entry.schedule));
            }
            logError(std::string(texts::kSystemdUnavailable) + ": " + checked.error().message);
            reason = texts::kSystemdUnavailable;
        }
    }
    if (reason.empty()) {
        // Expressions that pass the check do not show that timers can run here, so that is asked
        // once, after all of them. NotFound is told apart because it has its own text.
        if (auto usable = timers->available(); !usable) {
            reason = usable.error().kind == ErrorKind::NotFound ? texts::kTalvaneProgramMissing
                                                                : texts::kSystemdUnavailable;
            logError(reason + ": " + usable.error().message);
        }
    }
    if (!reason.empty()) {
        // Clears all of them, also those already normalised, so that no entry is stored with a
        // schedule that has no timer.
        for (ImportGroup& group : groups) {
            for (EntryInput& entry : group.entries) entry.schedule.clear();
        }
    }
    return reason;
}

// Installs the imported entry's timer as saving does; on a failure the
// entry keeps no schedule (and no units), and the failure is logged.
bool installTimer(Catalog& catalog, ScheduleTimers& timers, const Entry& entry) {
    auto installed = timers.install({entry.id, entry.schedule, entry.name});
    if (installed) return true;
    logError(std::string(texts::kTimerUnitsFailed) + installed.error().message);
    // A failed install may have left units behind. If removing them fails too, that is only
    // logged, and the schedule is still cleared below.
    if (auto removed = timers.remove(entry.id); !removed) {
        logError(std::string(texts::kTimerRemoveFailed) + removed.error().message);
    }
    EntryInput input;
    // The update takes a whole input, so the other fields are copied from the entry and only the
    // schedule is changed. The caller's entry still holds the old text afterwards.
    copySameFields(entry, input);
    input.schedule.clear();
    if (auto cleared = catalog.updateEntry(entry.id, input); !cleared) {
        logError(std::string(texts::kTimerUnitsFailed) + cleared.error().message);
    }
    return false;
}

}  // namespace

Result<ImportReport> importCatalogue(Catalog& catalog, ScheduleTimers* timers,
                                     std::string_view document) {
    auto groups = readCatalogueDocument(document);
    if (!groups) return fail(groups.error());
    // What saving refuses before the catalogue looks at an entry.
    for (std::size_t g = 0; g < groups->size(); ++g) {
        for (std::size_t e = 0; e < (*groups)[g].entries.size(); ++e) {
            const EntryInput& entry = (*groups)[g].entries[e];
            // Done for the whole document before anything is stored, so a fault in the last entry
            // also leaves the catalogue as it was.
            if (auto s = checkSecretPlaceholders(entry.parameters, entry.arguments); !s) {
                return failWrapped(entryAt(g, e), s.error());
            }
        }
    }
    FileSchedules written;
    auto reason = prepareSchedules(*groups, timers, written);
    if (!reason) return fail(reason.error());

    // The loops below rely on the answer having the groups and entries in the document's order,
    // since written is looked up by the same indexes.
    auto imported = catalog.importGroups(*groups);
    if (!imported) return fail(imported.error());

    ImportReport report;
    report.schedulesReason = std::move(*reason);
    for (std::size_t g = 0; g < imported->size(); ++g) {
        const ImportedGroup& group = (*imported)[g];
        // A group of the document that found its namesake and brought no
        // entries changed nothing.
        if (group.created || !group.entries.empty()) {
            report.groups.push_back(
                {group.group.name, group.created, static_cast<std::int64_t>(group.entries.size())});
        }
        for (std::size_t e = 0; e < group.entries.size(); ++e) {
            const Entry& entry = group.entries[e];
            const ImportNote note{entry.id, group.group.name, entry.name, ""};
            // Left out before the import, or by a timer that did not install.
            bool leftOut = !report.schedulesReason.empty() && !written[g][e].empty();
            // A schedule left at this point means prepareSchedules gave no reason, which takes
            // timers that are not null; the dereference rests on that.
            if (!entry.schedule.empty() && !installTimer(catalog, *timers, entry)) {
                leftOut = true;
                if (report.schedulesReason.empty()) {
                    report.schedulesReason = texts::kSystemdUnavailable;
                }
            }
            if (leftOut) {
                report.schedules.push_back(note);
                report.schedules.back().detail = written[g][e];
            }
            for (const EnvironmentVariable& variable : entry.environment) {
                if (!variable.secret) continue;
                // The note is a template with an empty detail: an entry with two secret variables
                // gives two notes that differ only in the name.
                report.secrets.push_back(note);
                report.secrets.back().detail = variable.name;
            }
        }
    }
    return report;
}

// Groups come first, then the total, the secrets and the schedules. The total line is written even
// for an empty report, with 0; groups of 2 and 3 entries give 5.
std::string importReportText(const ImportReport& report) {
    std::string text;
    std::int64_t total = 0;
    for (const ImportedGroupReport& group : report.groups) {
        text += group.created ? fmt::format(texts::kImportedNewGroup, group.name, group.entries)
                              : fmt::format(texts::kImportedIntoGroup, group.name, group.entries);
        text += '\n';
        total += group.entries;
    }
    text += fmt::format(texts::kImportedTotal, total);
    text += '\n';
    for (const ImportNote& note : report.secrets) {
        text += fmt::format(texts::kImportedSecretNeedsValue, note.group + "/" + note.entry,
                            note.detail);
        text += '\n';
    }
    for (const ImportNote& note : report.schedules) {
        // The report has a single reason, repeated on each of these lines.
        text += fmt::format(texts::kImportedScheduleLeftOut, report.schedulesReason,
                            note.group + "/" + note.entry, note.detail);
        text += '\n';
    }
    return text;
}

}  // namespace talvane
