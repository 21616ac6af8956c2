#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/records.h"
#include "core/result.h"
#include "execution/execution_records.h"
#include "execution/run_input.h"
#include "notify/completion_notifier.h"
#include "ports/schedule_timers.h"
#include "service/catalogue_import.h"
#include "service/json_codec.h"

namespace talvane {

class EventSink;
class FileDialogs;
class FileManager;
class Executor;
class RunsElsewhereWatcher;
class ScheduleTimers;
class SecretStore;

// What the service reaches of the desktop shell. Pointers may be null: no
// events without `events`, pickers fail without `dialogs`.
struct ShellHandle {
    EventSink* events = nullptr;
    FileDialogs* dialogs = nullptr;
    FileManager* fileManager = nullptr;
    // The keyring of secret environment values; without it saving a secret
    // value fails and a run cannot read one.
    SecretStore* secrets = nullptr;
    // The system's timers for schedules; without it saving a schedule fails.
    ScheduleTimers* timers = nullptr;
    // Closes the window and quits without asking again (any thread); without
    // it QuitApplication fails.
    std::function<void()> quit = {};
};

// ExecuteEntry: reads the entry from the catalogue, records its click with
// the run's start time, then has the executor run it. An entry that cannot be
// read, or whose click cannot be recorded, is answered by the executor too.
ExecutionResult executeCatalogEntry(Catalog& catalog, Executor& executor, std::int64_t id);

// The one service object: every operation the page calls is a method here.
// Operations are safe to call concurrently from many threads.
class LauncherService {
public:
    ~LauncherService();
    LauncherService(const LauncherService&) = delete;
    LauncherService& operator=(const LauncherService&) = delete;

    // Opens the database at the default location.
    static Result<std::unique_ptr<LauncherService>> create();
    // Opens the database at path.
    static Result<std::unique_ptr<LauncherService>> createAt(const std::string& path);

    // Set during start-up, before any call can arrive; never changed later.
    void attachShell(const ShellHandle& shell);
    void attachNotifier(CompletionNotifier* notifier);

    // Lifecycle hooks; never fail. The startup hook also watches for runs
    // that other processes start (watchRunsElsewhere) and brings the system's
    // timers in line with the schedules of the catalogue (a failure is logged).
    Status serviceStartup();
    Status serviceShutdown();
    // Stops every run of this process, waits until each has ended and its
    // history record is written, then closes the database. From its start on
    // no run starts any more.
    Status close();
    // Stops every run still in progress (part of close).
    void stopAllExecutions();
    // The names of the entries whose runs close would stop (this process's
    // runs), in the order of their ids.
    std::vector<std::string> runningEntryNames();
    // From now on, runs of this catalogue that other processes start are
    // told as run events too (RunsElsewhereWatcher), and those that fail are
    // handed to the completion notifier as this process's runs are; once
    // only. The watcher looks once per `poll` (its own interval by default).
    void watchRunsElsewhere(std::optional<std::chrono::milliseconds> poll = std::nullopt);
    // Has the watcher look at once (nothing before watchRunsElsewhere).
    void lookForRunsElsewhere();
    // The folder of the entries' run locks: "runs" in the data folder.
    static std::string runLockFolderFor(const std::string& databasePath);

    // GetState's answer as JSON, written as the rows are read.
    Result<JsonText> GetStateJson();
    Result<Group> CreateGroup(const GroupInput& input);
    Result<Group> UpdateGroup(std::int64_t id, const GroupInput& input);
    // DeleteGroup and DeleteEntry stop the entries' runs first (see
    // launcher_service.cpp).
    Status DeleteGroup(std::int64_t id);
    Status ReorderGroups(const std::vector<std::int64_t>& ids);
    Result<Entry> CreateEntry(const EntryInput& input);
    Result<Entry> UpdateEntry(std::int64_t id, const EntryInput& input);
    Status DeleteEntry(std::int64_t id);
    Result<Entry> MoveEntry(std::int64_t id, std::int64_t groupId);
    // A copy of the entry right after it (Catalog::duplicateEntry); a copy of
    // a scheduled entry gets its own timer, and without one there is no copy.
    Result<Entry> DuplicateEntry(std::int64_t id);
    Status ReorderEntries(std::int64_t groupId, const std::vector<std::int64_t>& ids);
    // ExecuteEntry with the parameters' values (name → text; none: the
    // defaults). Fails (Invalid) before the run, with nothing recorded, on
    // an unknown name, a required parameter left without a value or a value
    // outside a choice's options; fails (System) when a secret variable's
    // value cannot be read from the keyring.
    Result<ExecutionResult> ExecuteEntryWith(std::int64_t id,
                                             const std::optional<ParameterValues>& values);
    // ExecuteEntryWith for a run started outside the window: origin goes
    // into its history record; a Schedule run that finds the entry running
    // anywhere is recorded and answered as skipped.
    Result<ExecutionResult> executeEntryFrom(RunOrigin origin, std::int64_t id,
                                             const std::optional<ParameterValues>& values);
    // ExecuteEntryWith without values; a failure before the run comes as a
    // failed result with its text as the error.
    ExecutionResult ExecuteEntry(std::int64_t id);
    Status StopEntry(std::int64_t id);
    // The background runs going on, by entry id: this process's with their
    // latest output (at least the page's log text limit of it, when there is
    // that much) and the position where it ends, and those of other processes
    // (RunsElsewhereWatcher). A page that comes (back) while runs go takes
    // them up from here.
    Result<std::vector<LiveRun>> GetLiveRuns();
    Status RevealEntry(std::int64_t id);
    // The pickers open in the folder of the current path when one is given
    // (dialogFolderFor).
    Result<std::string> SelectScript(const std::optional<std::string>& currentPath);
    Result<std::string> SelectDirectory(const std::optional<std::string>& currentPath);
    Result<std::string> SelectIconImage();
    // Whether a run of an entry with this path could find what it names
    // (commandFound); nothing is run. An entry is saved whatever the answer:
    // what it names may be installed later.
    Result<bool> CheckCommand(const std::string& path, const std::string& workingDirectory);
    // Run history: an entry's recent runs, newest first (limit 1 to 100; 0
    // or less means 20); ClearRunHistory(0) clears every entry's.
    Result<std::vector<RunRecord>> GetRunHistory(std::int64_t entryId, std::int64_t limit);
    Status ClearRunHistory(std::int64_t entryId);
    // Each entry's last run from the history (skipped runs left out), for
    // the cards' outcome when the window starts.
    Result<std::vector<LastRun>> GetLastRuns();
    // The page's answer to the window's question before it closes with runs
    // going: close it and quit (the runs are stopped and recorded by close).
    Status QuitApplication();

    // The catalogue as a document (service/catalogue_document.h).
    Result<std::string> exportCatalogue();
    // Writes the document to path: the file holds all of it or stays as it was.
    Status exportCatalogueTo(const std::string& path);
    // Adds a document's groups and entries (importCatalogue), their
    // schedules through this service's timers.
    Result<ImportReport> importCatalogueText(std::string_view document);
    // Reads the file and imports it; the report names it.
    Result<ImportReport> importCatalogueFrom(const std::string& path);
    // The save dialog (talvane-catalogue-<yyyyMMdd>.json proposed), then
    // exportCatalogueTo: the path written, "" when the user cancelled.
    Result<std::string> ExportCatalogue();
    // The open dialog, then importCatalogueFrom; a report without a file
    // when the user cancelled.
    Result<ImportReport> ImportCatalogue();

    Catalog& catalog() { return *catalog_; }
    Executor& executor() { return *executor_; }

private:
    LauncherService(std::unique_ptr<Catalog> catalog, const std::string& databasePath);

    // What a run of the entry is given (see ExecuteEntryWith).
    Result<RunInput> runInputFor(const Entry& entry, const std::optional<ParameterValues>& values);
    // CreateEntry (no id) and UpdateEntry: the entry and its secret values
    // in the keyring; a keyring that does not take a value leaves both as
    // they were.
    Result<Entry> saveEntry(std::optional<std::int64_t> id, const EntryInput& input);
    // Forgets the keyring's values of the entries (those with secret
    // variables); a failure is logged.
    void forgetSecrets(const std::vector<Entry>& entries);
    // The schedule as saved (normalised) with its next run, or the answer to
    // the save: Invalid for an expression the timers refuse, System when
    // there are no timers to use or no talvane program for them to run. An
    // empty schedule needs no timers.
    Result<CalendarCheck> checkSchedule(const std::string& schedule);
    // Removes the timers of the entries that have a schedule; a failure is
    // logged.
    void removeTimers(const std::vector<Entry>& entries);
    // Deletes entries (remove) once their runs have ended and been recorded,
    // then forgets their secrets and timers.
    Status deleteEntries(const std::vector<Entry>& entries, const std::function<Status()>& remove);
    // The entry's next run from its schedule, checked again once the last
    // known one has passed.
    std::string nextRunOf(const std::string& schedule);
    // Brings the system's timers in line with the catalogue's schedules;
    // the timers check each value as a saved one (ScheduleTimers::reconcile).
    Status reconcileTimers();

    std::unique_ptr<Catalog> catalog_;
    ShellHandle shell_;
    CompletionNotifier* notifier_ = nullptr;
    std::unique_ptr<Executor> executor_;
    // Next runs by normalised schedule (see nextRunOf).
    std::mutex nextRunsMutex_;
    std::map<std::string, std::string> nextRuns_;
    std::mutex watcherMutex_;  // guards watcher_
    // Declared last: stopped before the executor and the catalogue go.
    std::unique_ptr<RunsElsewhereWatcher> watcher_;
};

}  // namespace talvane
