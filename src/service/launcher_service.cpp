#include "service/launcher_service.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "catalog/database.h"

#include "core/file_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/texts.h"
#include "execution/command.h"
#include "execution/executor.h"
#include "icons/icon_image.h"
#include "ports/event_sink.h"
#include "ports/file_dialogs.h"
#include "ports/file_manager.h"
#include "ports/schedule_timers.h"
#include "ports/secret_store.h"
#include "service/bridge_names.h"
#include "service/catalogue_document.h"
#include "service/json_codec.h"
#include "service/runs_elsewhere.h"

namespace talvane {

LauncherService::LauncherService(std::unique_ptr<Catalog> catalog, const std::string& databasePath)
    : catalog_(std::move(catalog)) {
    // The shell and the notifier are attached after construction, before any
    // run can start; the callbacks read them at call time.
    executor_ = std::make_unique<Executor>(
        *catalog_,
        [this](const ExecutionEvent& event) {
            if (shell_.events == nullptr) return;
            shell_.events->executionLog(event);
        },
        [this](const std::string& entryName, const ExecutionResult& result) {
            if (notifier_ != nullptr) notifier_->notifyCompletion(entryName, result);
        });
    executor_->setRunLockFolder(runLockFolderFor(databasePath));
    // One unit more than the page keeps: it then cuts a run's output where it
    // would have cut it whole (appendLogText).
    executor_->setLiveOutputUnits(bridge::kLogTextLimit + 1);
}

std::string LauncherService::runLockFolderFor(const std::string& databasePath) {
    // Puts the folder beside the database file: /data/a.db gives /data/runs.
    return (std::filesystem::path(databasePath).parent_path() / "runs").string();
}

void LauncherService::lookForRunsElsewhere() {
    const std::lock_guard lock(watcherMutex_);
    if (watcher_) watcher_->lookNow();
}

void LauncherService::watchRunsElsewhere(std::optional<std::chrono::milliseconds> poll) {
    const std::lock_guard lock(watcherMutex_);
    if (watcher_) return;
    watcher_ = std::make_unique<RunsElsewhereWatcher>(
        *catalog_, *executor_,
        [this](const ExecutionEvent& event) {
            if (shell_.events == nullptr) return;
            shell_.events->executionLog(event);
        },
        [this](const std::string& entryName, const ExecutionResult& result) {
            // A failure is worth telling wherever the run was started; a
            // success elsewhere was seen by whoever started it.
            if (notifier_ != nullptr && result.status == RunStatus::Failed) {
                notifier_->notifyCompletion(entryName, result);
            }
        },
        poll.value_or(RunsElsewhereWatcher::kPoll));
}

LauncherService::~LauncherService() {
    // Runs end before the catalogue and the shell pointers go away.
    watcher_.reset();
    // The watcher is gone by now. It was given references to the executor and the catalogue, so it
    // has to end before either of them.
    executor_.reset();
}

Result<std::unique_ptr<LauncherService>> LauncherService::create() {
    auto path = defaultDatabasePath();
    if (!path) return fail(path.error());
    return createAt(*path);
}

Result<std::unique_ptr<LauncherService>> LauncherService::createAt(const std::string& path) {
    auto catalog = Catalog::open(path);
    if (!catalog) return fail(catalog.error());
    // The executor's callbacks capture this, so the service is built on the heap and handed over
    // by pointer; its address must not change.
    return std::unique_ptr<LauncherService>(new LauncherService(std::move(*catalog), path));
}

void LauncherService::attachShell(const ShellHandle& shell) {
    // Only the handle is kept. What it points to has to stay alive as long as a call or a running
    // entry may use it.
    shell_ = shell;
}

void LauncherService::attachNotifier(CompletionNotifier* notifier) {
    notifier_ = notifier;
}

Status LauncherService::serviceStartup() {
    watchRunsElsewhere();
    if (notifier_ != nullptr) notifier_->start();
    // A failed sync is logged and startup still succeeds, so entries can be launched by hand where
    // timers do not work.
    if (auto synced = reconcileTimers(); !synced) {
        logError(std::string(texts::kTimerSyncFailed) + synced.error().message);
    }
    return ok();
}

Status LauncherService::reconcileTimers() {
    if (shell_.timers == nullptr) return ok();
    auto state = catalog_->getState();
    if (!state) return fail(state.error());
    std::vector<EntryTimer> wanted;
    for (const Entry& entry : state->entries) {
        if (!entry.schedule.empty()) wanted.push_back({entry.id, entry.schedule, entry.name});
    }
    return shell_.timers->reconcile(wanted);
}

Status LauncherService::serviceShutdown() {
    if (notifier_ != nullptr) notifier_->shutdown();
    return ok();
}

void LauncherService::stopAllExecutions() {
    executor_->stopAll();
}

Status LauncherService::close() {
    // The watcher's thread is joined outside the lock.
    std::unique_ptr<RunsElsewhereWatcher> watcher;
    {
        const std::lock_guard lock(watcherMutex_);
        watcher = std::move(watcher_);
    }
    watcher.reset();
    // Every run ended and its record written before the database goes: a
    // record written after it would be lost ("database is closed").
    executor_->close();
    return catalog_->close();
}

std::vector<std::string> LauncherService::runningEntryNames() {
    std::vector<std::int64_t> ids = executor_->runningIds();
    std::ranges::sort(ids);
    std::vector<std::string> names;
    for (const std::int64_t id : ids) {
        auto entry = catalog_->getEntry(id);
        names.push_back(entry ? entry->name : fmt::format(texts::kNotificationEntryName, id));
    }
    return names;
}

Status LauncherService::QuitApplication() {
    if (!shell_.quit) return fail(ErrorKind::System, texts::kNoWindowToQuit);
    shell_.quit();
    return ok();
}

Result<JsonText> LauncherService::GetStateJson() {
    // Entries with a schedule get their next run on the way to the writer.
    struct NextRuns final : StateVisitor {
        LauncherService& service;
        AppStateJsonWriter writer;
        explicit NextRuns(LauncherService& s) : service(s) {}
        void group(const Group& g) override { writer.group(g); }
        void entry(const Entry& e) override {
            if (e.schedule.empty()) return writer.entry(e);
            // The visited entry is const, so the next run is set on a copy. Entries without a
            // schedule take the path above and are not copied.
            Entry scheduled = e;
            scheduled.nextRun = service.nextRunOf(e.schedule);
            writer.entry(scheduled);
        }
        void setting(const Setting& s) override { writer.setting(s); }
    } visitor(*this);
    // A visit that fails part way leaves incomplete text in the writer; it is dropped with the
    // visitor and only the error is answered.
    if (auto s = catalog_->visitState(visitor); !s) return fail(s.error());
    return JsonText{visitor.writer.finish()};
}

Result<Group> LauncherService::CreateGroup(const GroupInput& input) {
    return catalog_->createGroup(input);
}

Result<Group> LauncherService::UpdateGroup(std::int64_t id, const GroupInput& input) {
    return catalog_->updateGroup(id, input);
}

// Deleting an entry, alone or with its group, while it runs: its run is
// stopped first (its whole process group, as StopEntry does) and the
// deletion waits until the run has ended and its history record is written
// (Executor::holdRuns; a run of another process, until that process has
// written it). Only then is the entry deleted, and its records with it (the
// schema's ON DELETE CASCADE): a run's record outlives neither its entry nor
// its own end, and a run that ended after its entry was gone could not be
// recorded at all ("FOREIGN KEY constraint failed"). While the deletion
// goes on, the entries cannot be started here.
Status LauncherService::deleteEntries(const std::vector<Entry>& entries,
                                      const std::function<Status()>& remove) {
    std::vector<std::int64_t> ids;
    for (const Entry& entry : entries) ids.push_back(entry.id);
    auto hold = executor_->holdRuns(std::move(ids));
    if (!hold) return fail(hold.error());
    if (auto deleted = remove(); !deleted) return deleted;
    forgetSecrets(entries);
    removeTimers(entries);
    return ok();
}

Status LauncherService::DeleteGroup(std::int64_t id) {
    // The group's entries go with it, and their secret values with them.
    std::vector<Entry> entries;
    if (auto state = catalog_->getState()) {
        for (Entry& entry : state->entries) {
            if (entry.groupId == id) entries.push_back(std::move(entry));
        }
    }
    return deleteEntries(entries, [&] { return catalog_->deleteGroup(id); });
}

Status LauncherService::ReorderGroups(const std::vector<std::int64_t>& ids) {
    return catalog_->reorderGroups(ids);
}

Result<Entry> LauncherService::CreateEntry(const EntryInput& input) {
    return saveEntry(std::nullopt, input);
}

Result<Entry> LauncherService::UpdateEntry(std::int64_t id, const EntryInput& input) {
    return saveEntry(id, input);
}

namespace {

bool hasSecretVariable(const Entry& entry) {
    return std::ranges::any_of(entry.environment,
                               [](const EnvironmentVariable& v) { return v.secret; });
}

// The names of the entry's secret variables whose value the keyring holds.
std::vector<std::string> keptSecretNames(const std::vector<EnvironmentVariable>& environment) {
    std::vector<std::string> names;
    for (const EnvironmentVariable& v : environment) {
        if (v.secret && v.valueSet) names.push_back(v.name);
    }
    return names;
}

// True when an update moved a value from the catalogue to the keyring: a
// variable that was plain with a value is now secret, or a value stored as a
// secret was a plain variable's.
bool valueLeftForKeyring(const std::vector<EnvironmentVariable>& before,
                         const std::vector<EnvironmentVariable>& after,
                         const std::vector<std::pair<std::string, std::string>>& stored) {
    for (const EnvironmentVariable& old : before) {
        if (old.secret || old.value.empty()) continue;
        const bool nowSecret = std::ranges::any_of(
            after, [&](const EnvironmentVariable& v) { return v.secret && v.name == old.name; });
        const bool storedAsSecret = std::ranges::any_of(
            stored, [&](const auto& nameValue) { return nameValue.second == old.value; });
        if (nowSecret || storedAsSecret) return true;
    }
    return false;
}

// The local time now as nextRun writes it ("YYYY-MM-DDTHH:MM:SS").
std::string localIsoNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32] = {};
    // The fields run from year to second with fixed widths, so comparing two such texts as strings
    // compares the times.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

}  // namespace

Result<CalendarCheck> LauncherService::checkSchedule(const std::string& schedule) {
    if (schedule.empty()) return CalendarCheck{};
    if (shell_.timers == nullptr) return fail(ErrorKind::System, texts::kSystemdUnavailable);
    auto checked = shell_.timers->check(schedule);
    if (!checked) {
        if (checked.error().kind == ErrorKind::Invalid) {
            return fail(ErrorKind::Invalid, fmt::format(texts::kScheduleInvalid, schedule));
        }
        logError(std::string(texts::kSystemdUnavailable) + ": " + checked.error().message);
        return fail(ErrorKind::System, texts::kSystemdUnavailable);
    }
    if (auto usable = shell_.timers->available(); !usable) {
        const std::string_view refusal = usable.error().kind == ErrorKind::NotFound
                                             ? texts::kTalvaneProgramMissing
                                             : texts::kSystemdUnavailable;
        logError(std::string(refusal) + ": " + usable.error().message);
        return fail(ErrorKind::System, refusal);
    }
    std::lock_guard lock(nextRunsMutex_);
    nextRuns_[checked->normalized] = checked->nextRun;
    return checked;
}

std::string LauncherService::nextRunOf(const std::string& schedule) {
    if (schedule.empty() || shell_.timers == nullptr) return {};
    {
        // The lock covers only the lookup and is released before the timers are asked, so a slow
        // check does not block other readers. Two callers may then check the same schedule; the
        // later result is kept.
        std::lock_guard lock(nextRunsMutex_);
        const auto known = nextRuns_.find(schedule);
        // "" is a schedule that never elapses again (or cannot be read now).
        if (known != nextRuns_.end() && (known->second.empty() || known->second > localIsoNow())) {
            return known->second;
        }
    }
    auto checked = shell_.timers->check(schedule);
    const std::string next = checked ? checked->nextRun : std::string();
    std::lock_guard lock(nextRunsMutex_);
    nextRuns_[schedule] = next;
    return next;
}

void LauncherService::removeTimers(const std::vector<Entry>& entries) {
    if (shell_.timers == nullptr) return;
    for (const Entry& entry : entries) {
        if (entry.schedule.empty()) continue;
        if (auto removed = shell_.timers->remove(entry.id); !removed) {
            // Logged only: the catalogue change that led here has been made already, and the
            // remaining entries still get their turn.
            logError(std::string(texts::kTimerRemoveFailed) + removed.error().message);
        }
    }
}

Result<Entry> LauncherService::saveEntry(std::optional<std::int64_t> id, const EntryInput& input) {
    if (auto s = checkSecretPlaceholders(input.parameters, input.arguments); !s) {
        return fail(s.error());
    }
    auto valid = catalog_->validateEntryInput(input);
    if (!valid) return fail(valid.error());
    std::vector<std::string> keptBefore;
    std::string scheduleBefore;
    std::string nameBefore;
    std::vector<EnvironmentVariable> environmentBefore;
    if (id) {
        auto old = catalog_->getEntry(*id);
        if (!old) return fail(old.error());
        keptBefore = keptSecretNames(old->environment);
        scheduleBefore = old->schedule;
        nameBefore = old->name;
        environmentBefore = std::move(old->environment);
    }
    // The schedule is saved as the timers normalise it; one they refuse, or
    // timers that cannot be used, leave everything as it was.
    auto schedule = checkSchedule(valid->schedule);
    if (!schedule) return fail(schedule.error());
    valid->schedule = schedule->normalized;
    const auto installTimer = [&](std::int64_t entryId) -> Status {
        if (valid->schedule.empty()) return ok();
        if (auto installed = shell_.timers->install({entryId, valid->schedule, valid->name});
            !installed) {
            logError(std::string(texts::kTimerUnitsFailed) + installed.error().message);
            return fail(ErrorKind::System, texts::kSystemdUnavailable);
        }
        return ok();
    };
    // After a failed update: the entry's timer as the catalogue still has it.
    const auto restoreTimer = [&](std::int64_t entryId) {
        if (valid->schedule.empty()) return;
        const Status restored = scheduleBefore.empty()
                                    ? shell_.timers->remove(entryId)
                                    : shell_.timers->install({entryId, scheduleBefore, nameBefore});
        if (!restored) logError(std::string(texts::kTimerUnitsFailed) + restored.error().message);
    };

    // Validation keeps the variables' order and drops secret values: the
    // given values are found by position.
    std::vector<std::pair<std::string, std::string>> toStore;
    for (std::size_t i = 0; i < valid->environment.size(); ++i) {
        EnvironmentVariable& v = valid->environment[i];
        if (!v.secret) continue;
        const EnvironmentVariable& given = input.environment[i];
        if (!given.value.empty()) {
            toStore.emplace_back(v.name, given.value);
            v.valueSet = true;
        } else {
            // Kept only when the keyring holds a value under this name (a
            // renamed variable, or one that was not secret, has none).
            v.valueSet =
                given.valueSet && std::ranges::find(keptBefore, v.name) != keptBefore.end();
        }
    }
    if (!toStore.empty() && shell_.secrets == nullptr) {
        return fail(ErrorKind::System, texts::kKeyringUnavailable);
    }
    const auto storeAll = [&](std::int64_t entryId) -> Status {
        for (const auto& [name, value] : toStore) {
            const SecretVariable variable{entryId, valid->name, name};
            if (auto stored = shell_.secrets->store(variable, value); !stored) {
                logError(std::string(texts::kKeyringUnavailable) + ": " + stored.error().message);
                return fail(ErrorKind::System, texts::kKeyringUnavailable);
            }
        }
        return ok();
    };

    Result<Entry> saved = [&]() -> Result<Entry> {
        if (!id) {
            auto created = catalog_->createEntry(*valid);
            if (!created) return created;
            Status done = storeAll(created->id);
            if (done) done = installTimer(created->id);
            if (!done) {
                (void)catalog_->deleteEntry(created->id);
                if (!toStore.empty()) (void)shell_.secrets->removeEntry(created->id);
                // Units written before the manager refused to start the timer.
                if (!valid->schedule.empty()) (void)shell_.timers->remove(created->id);
                return fail(done.error());
            }
            return created;
        }
        // The timer and the values first: a user manager or a keyring that
        // refuses leaves the catalogue as it was.
        if (auto installed = installTimer(*id); !installed) {
            restoreTimer(*id);
            return fail(installed.error());
        }
        if (auto stored = storeAll(*id); !stored) {
            restoreTimer(*id);
            return fail(stored.error());
        }
        auto updated = catalog_->updateEntry(*id, *valid);
        if (!updated) {
            restoreTimer(*id);
        } else if (updated->schedule.empty() && !scheduleBefore.empty()) {
            Entry before;
            before.id = *id;
            before.schedule = scheduleBefore;
            removeTimers({before});
        }
        return updated;
    }();
    if (saved) saved->nextRun = schedule->nextRun;
    if (saved && valueLeftForKeyring(environmentBefore, saved->environment, toStore)) {
        // The value is out of the entry's row; the journal still holds the
        // row as it was until its pages are copied back.
        if (auto done = catalog_->checkpoint(); !done) {
            logError(std::string(texts::kJournalCheckpointFailed) + done.error().message);
        }
    }
    if (!saved || shell_.secrets == nullptr) return saved;
    // Values the entry no longer has: forgotten once the entry is saved.
    const std::vector<std::string> keptAfter = keptSecretNames(saved->environment);
    for (const std::string& name : keptBefore) {
        if (std::ranges::find(keptAfter, name) != keptAfter.end()) continue;
        if (auto removed = shell_.secrets->remove(saved->id, name); !removed) {
            logError(std::string(texts::kKeyringUnreadable) + removed.error().message);
        }
    }
    // Values kept as they were: their labels show the entry's new name.
    if (id && saved->name != nameBefore && !keptAfter.empty()) {
        if (auto relabelled = shell_.secrets->relabelEntry(saved->id, saved->name); !relabelled) {
            logError(std::string(texts::kKeyringUnreadable) + relabelled.error().message);
        }
    }
    return saved;
}

void LauncherService::forgetSecrets(const std::vector<Entry>& entries) {
    if (shell_.secrets == nullptr) return;
    for (const Entry& entry : entries) {
        // Spares the keyring a request for entries that declare no secret variable.
        if (!hasSecretVariable(entry)) continue;
        if (auto removed = shell_.secrets->removeEntry(entry.id); !removed) {
            logError(std::string(texts::kKeyringUnreadable) + removed.error().message);
        }
    }
}

Status LauncherService::DeleteEntry(std::int64_t id) {
    auto entry = catalog_->getEntry(id);
    if (!entry) return catalog_->deleteEntry(id);  // the catalogue's own answer
    return deleteEntries({*entry}, [&] { return catalog_->deleteEntry(id); });
}

Result<Entry> LauncherService::MoveEntry(std::int64_t id, std::int64_t groupId) {
    auto moved = catalog_->moveEntry(id, groupId);
    // The answer of moveEntry is completed with the next run, as GetStateJson does for the entries
    // it writes.
    if (moved) moved->nextRun = nextRunOf(moved->schedule);
    return moved;
}

Result<Entry> LauncherService::DuplicateEntry(std::int64_t id) {
    auto original = catalog_->getEntry(id);
    if (!original) return original;
    // Checked as a save checks it: timers that cannot be used leave no copy.
    auto schedule = checkSchedule(original->schedule);
    if (!schedule) return fail(schedule.error());
    auto copy = catalog_->duplicateEntry(id);
    if (!copy || copy->schedule.empty()) return copy;
    if (auto installed = shell_.timers->install({copy->id, copy->schedule, copy->name});
        !installed) {
        logError(std::string(texts::kTimerUnitsFailed) + installed.error().message);
        (void)catalog_->deleteEntry(copy->id);
        // Units written before the manager refused to start the timer.
        (void)shell_.timers->remove(copy->id);
        return fail(ErrorKind::System, texts::kSystemdUnavailable);
    }
    copy->nextRun = schedule->nextRun;
    return copy;
}

Status LauncherService::ReorderEntries(std::int64_t groupId, const std::vector<std::int64_t>& ids) {
    return catalog_->reorderEntries(groupId, ids);
}

ExecutionResult executeCatalogEntry(Catalog& catalog, Executor& executor, std::int64_t id) {
    // The click is recorded with the run's start time, before the run starts.
    const RunStart start = RunStart::now();
    auto entry = catalog.getEntry(id);
    // Failures to read the entry or record the click go through the executor, so the caller gets
    // an ExecutionResult in these cases too, with the same start time.
    if (!entry) return executor.entryUnreadable(id, entry.error(), start);
    if (Status clicked = catalog.recordEntryClick(id, start.startedAt); !clicked) {
        return executor.clickNotRecorded(*entry, clicked.error(), start);
    }
    return executor.execute(*entry, start);
}

Result<RunInput> LauncherService::runInputFor(const Entry& entry,
                                              const std::optional<ParameterValues>& values) {
    if (auto s = checkSecretPlaceholders(entry.parameters, entry.arguments); !s) {
        return fail(s.error());
    }
    RunInput input;
    auto chosen = chooseParameterValues(entry.parameters, values);
    if (!chosen) return fail(chosen.error());
    input.values = std::move(*chosen);
    input.recorded = recordedValues(entry.parameters, input.values);
    for (const Parameter& p : entry.parameters) {
        const std::string* value = input.values.find(p.name);
        if (p.kind == "secret" && value != nullptr) input.secrets.push_back(*value);
    }
    for (const EnvironmentVariable& v : entry.environment) {
        if (!v.secret) {
            input.environment.emplace_back(v.name, v.value);
            continue;
        }
        std::string value;
        if (v.valueSet) {
            if (shell_.secrets == nullptr) {
                return failWrapped(texts::kKeyringUnreadable,
                                   Error(ErrorKind::System, texts::kNoKeyring));
            }
            auto found = shell_.secrets->lookup({entry.id, entry.name, v.name});
            if (!found) return failWrapped(texts::kKeyringUnreadable, found.error());
            // The entry says a value is kept: a run without it is no run.
            if (!*found)
                return fail(ErrorKind::NotFound, fmt::format(texts::kSecretMissing, v.name));
            value = std::move(**found);
        }
        input.secrets.push_back(value);
        input.environment.emplace_back(v.name, std::move(value));
    }
    std::erase_if(input.secrets, [](const std::string& secret) {
        return codePointCount(secret) < kMaskedSecretMinLength;
    });
    return input;
}

Result<ExecutionResult> LauncherService::ExecuteEntryWith(
    std::int64_t id, const std::optional<ParameterValues>& values) {
    // Calls that come through here are marked as started from the window; other callers name their
    // origin to executeEntryFrom.
    return executeEntryFrom(RunOrigin::Window, id, values);
}

Result<ExecutionResult> LauncherService::executeEntryFrom(
    RunOrigin origin, std::int64_t id, const std::optional<ParameterValues>& values) {
    // The click is recorded with the run's start time, before the run
    // starts; input that does not fit the entry records nothing.
    const RunStart start = RunStart::now();
    auto entry = catalog_->getEntry(id);
    // An entry that cannot be read is answered as a run result built by the executor, while input
    // that does not fit is answered as an error, without a run.
    if (!entry) return executor_->entryUnreadable(id, entry.error(), start);
    auto input = runInputFor(*entry, values);
    if (!input) return fail(input.error());
    input->origin = origin;
    if (Status clicked = catalog_->recordEntryClick(id, start.startedAt); !clicked) {
        return executor_->clickNotRecorded(*entry, clicked.error(), start);
    }
    return executor_->execute(*entry, start, *input);
}

ExecutionResult LauncherService::ExecuteEntry(std::int64_t id) {
    auto result = ExecuteEntryWith(id, std::nullopt);
    // Only a call that produced no run result goes past this line. Its error is turned into a
    // Failed result, so callers of this form have a single type to handle.
    if (result) return std::move(*result);
    ExecutionResult failed;
    failed.entryId = id;
    failed.status = RunStatus::Failed;
    failed.message = texts::kCannotStart;
    failed.error = result.error().message;
    return failed;
}

Status LauncherService::StopEntry(std::int64_t id) {
    return executor_->stop(id);
}

Result<std::vector<LiveRun>> LauncherService::GetLiveRuns() {
    std::vector<LiveRun> runs = executor_->liveRuns();
    {
        const std::lock_guard lock(watcherMutex_);
        if (watcher_) {
            for (LiveRun& run : watcher_->running()) {
                // One that ended elsewhere and started here since is this one's.
                if (std::ranges::none_of(
                        runs, [&](const LiveRun& own) { return own.entryId == run.entryId; })) {
                    runs.push_back(std::move(run));
                }
            }
        }
    }
    std::ranges::sort(runs, {}, &LiveRun::entryId);
    return runs;
}

Result<std::vector<RunRecord>> LauncherService::GetRunHistory(std::int64_t entryId,
                                                              std::int64_t limit) {
    // Runs that have ended are written first, so the answer includes them.
    executor_->flushHistory();
    return catalog_->runHistory(entryId, limit);
}

Result<std::vector<LastRun>> LauncherService::GetLastRuns() {
    executor_->flushHistory();
    return catalog_->lastRuns();
}

Status LauncherService::ClearRunHistory(std::int64_t entryId) {
    // A record still waiting to be written must not reappear after the clear.
    executor_->flushHistory();
    return catalog_->clearRunHistory(entryId);
}

Status LauncherService::RevealEntry(std::int64_t id) {
    auto entry = catalog_->getEntry(id);
    if (!entry) return fail(entry.error());
    // The path is resolved before the file manager is looked at, so an entry with a bad path
    // reports that even where no file manager is attached.
    auto path = resolveEntryPath(*entry);
    if (!path) return fail(path.error());
    if (shell_.fileManager == nullptr) {
        return failWrapped(texts::kRevealFailed, Error(ErrorKind::System, texts::kNoFileManager));
    }
    if (auto shown = shell_.fileManager->showItem(*path); !shown) {
        return failWrapped(texts::kRevealFailed, shown.error());
    }
    return ok();
}

Result<std::string> LauncherService::SelectScript(const std::optional<std::string>& currentPath) {
    if (shell_.dialogs == nullptr) return fail(ErrorKind::System, texts::kPickerNotReady);
    OpenDialogOptions options;
    options.title = texts::kPickScriptTitle;
    if (currentPath) options.initialFolder = dialogFolderFor(*currentPath);
    options.filters = {{std::string(texts::kScriptFilter),
                        "*.sh;*.bash;*.zsh;*.py;*.js;*.mjs;*.cjs;*.ps1;*.bat;*.cmd;*.exe;*.app"},
                       {std::string(texts::kAllFilesFilter), "*.*"}};
    return shell_.dialogs->openFile(options);
}

Result<std::string> LauncherService::SelectDirectory(
    const std::optional<std::string>& currentPath) {
    if (shell_.dialogs == nullptr) return fail(ErrorKind::System, texts::kPickerNotReady);
    OpenDialogOptions options;
    options.title = texts::kPickDirectoryTitle;
    if (currentPath) options.initialFolder = dialogFolderFor(*currentPath);
    options.chooseFiles = false;
    options.chooseDirectories = true;
    return shell_.dialogs->openFile(options);
}

Result<std::string> LauncherService::SelectIconImage() {
    if (shell_.dialogs == nullptr) return fail(ErrorKind::System, texts::kPickerNotReady);
    OpenDialogOptions options;
    options.title = texts::kPickIconTitle;
    options.filters = {{std::string(texts::kImageFilter), "*.png;*.jpg;*.jpeg;*.webp;*.gif"}};
    auto chosen = shell_.dialogs->openFile(options);
    if (!chosen) return fail(chosen.error());
    // An empty path means that nothing was chosen. It is answered as empty text, not as an error,
    // and must not reach the encoder, which expects an image file.
    if (chosen->empty()) return std::string();
    return encodeIconDataURL(*chosen);
}

namespace {

// Catalogue files: JSON.
std::vector<FileFilter> catalogueFilters() {
    return {{std::string(texts::kCatalogueFilter), "*.json"},
            {std::string(texts::kAllFilesFilter), "*.*"}};
}

// The local date as yyyyMMdd.
std::string localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

}  // namespace

Result<std::string> LauncherService::exportCatalogue() {
    auto state = catalog_->getState();
    if (!state) return fail(state.error());
    return catalogueDocument(*state);
}

Status LauncherService::exportCatalogueTo(const std::string& path) {
    auto document = exportCatalogue();
    if (!document) return fail(document.error());
    if (auto written = replaceFileText(path, *document); !written) {
        return failWrapped(texts::kCatalogueWriteFailed, written.error());
    }
    return ok();
}

Result<ImportReport> LauncherService::importCatalogueText(std::string_view document) {
    return importCatalogue(*catalog_, shell_.timers, document);
}

Result<ImportReport> LauncherService::importCatalogueFrom(const std::string& path) {
    auto text = readFileText(path);
    if (!text) return failWrapped(texts::kCatalogueReadFailed, text.error());
    auto report = importCatalogueText(*text);
    if (report) report->file = path;
    return report;
}

Result<std::string> LauncherService::ExportCatalogue() {
    if (shell_.dialogs == nullptr) return fail(ErrorKind::System, texts::kPickerNotReady);
    SaveDialogOptions options;
    options.title = texts::kExportTitle;
    options.suggestedName = fmt::format(texts::kExportFileName, localDate());
    options.filters = catalogueFilters();
    auto chosen = shell_.dialogs->saveFile(options);
    if (!chosen || chosen->empty()) return chosen;
    if (auto written = exportCatalogueTo(*chosen); !written) return fail(written.error());
    return chosen;
}

Result<ImportReport> LauncherService::ImportCatalogue() {
    if (shell_.dialogs == nullptr) return fail(ErrorKind::System, texts::kPickerNotReady);
    OpenDialogOptions options;
    options.title = texts::kImportTitle;
    options.filters = catalogueFilters();
    auto chosen = shell_.dialogs->openFile(options);
    if (!chosen) return fail(chosen.error());
    if (chosen->empty()) return ImportReport{};
    return importCatalogueFrom(*chosen);
}

Result<bool> LauncherService::CheckCommand(const std::string& path,
                                           const std::string& workingDirectory) {
    return commandFound(path, workingDirectory);
}

}  // namespace talvane
