#include "service/launcher_service.h"

#include "catalog/database.h"
#include "core/texts.h"
#include "execution/command.h"
#include "execution/executor.h"
#include "icons/icon_image.h"
#include "ports/event_sink.h"
#include "ports/file_dialogs.h"
#include "ports/file_manager.h"
#include "service/json_codec.h"

namespace talvane {

LauncherService::LauncherService(std::unique_ptr<Catalog> catalog) : catalog_(std::move(catalog)) {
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
}

LauncherService::~LauncherService() {
    // Runs end before the catalogue and the shell pointers go away.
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
    return std::unique_ptr<LauncherService>(new LauncherService(std::move(*catalog)));
}

void LauncherService::attachShell(const ShellHandle& shell) {
    shell_ = shell;
}

void LauncherService::attachNotifier(CompletionNotifier* notifier) {
    notifier_ = notifier;
}

Status LauncherService::serviceStartup() {
    if (notifier_ != nullptr) notifier_->start();
    return ok();
}

Status LauncherService::serviceShutdown() {
    if (notifier_ != nullptr) notifier_->shutdown();
    return ok();
}

void LauncherService::stopAllExecutions() {
    executor_->stopAll();
}

Status LauncherService::close() {
    stopAllExecutions();
    executor_->flushHistory();
    return catalog_->close();
}

Result<JsonText> LauncherService::GetStateJson() {
    AppStateJsonWriter writer;
    if (auto s = catalog_->visitState(writer); !s) return fail(s.error());
    return JsonText{writer.finish()};
}

Result<Group> LauncherService::CreateGroup(const GroupInput& input) {
    return catalog_->createGroup(input);
}

Result<Group> LauncherService::UpdateGroup(std::int64_t id, const GroupInput& input) {
    return catalog_->updateGroup(id, input);
}

Status LauncherService::DeleteGroup(std::int64_t id) {
    return catalog_->deleteGroup(id);
}

Status LauncherService::ReorderGroups(const std::vector<std::int64_t>& ids) {
    return catalog_->reorderGroups(ids);
}

Result<Entry> LauncherService::CreateEntry(const EntryInput& input) {
    return catalog_->createEntry(input);
}

Result<Entry> LauncherService::UpdateEntry(std::int64_t id, const EntryInput& input) {
    return catalog_->updateEntry(id, input);
}

Status LauncherService::DeleteEntry(std::int64_t id) {
    return catalog_->deleteEntry(id);
}

Result<Entry> LauncherService::MoveEntry(std::int64_t id, std::int64_t groupId) {
    return catalog_->moveEntry(id, groupId);
}

Status LauncherService::ReorderEntries(std::int64_t groupId, const std::vector<std::int64_t>& ids) {
    return catalog_->reorderEntries(groupId, ids);
}

ExecutionResult executeCatalogEntry(Catalog& catalog, Executor& executor, std::int64_t id) {
    // The click is recorded with the run's start time, before the run starts.
    const RunStart start = RunStart::now();
    auto entry = catalog.getEntry(id);
    if (!entry) return executor.entryUnreadable(id, entry.error(), start);
    if (Status clicked = catalog.recordEntryClick(id, start.startedAt); !clicked) {
        return executor.clickNotRecorded(*entry, clicked.error(), start);
    }
    return executor.execute(*entry, start);
}

ExecutionResult LauncherService::ExecuteEntry(std::int64_t id) {
    return executeCatalogEntry(*catalog_, *executor_, id);
}

Status LauncherService::StopEntry(std::int64_t id) {
    return executor_->stop(id);
}

Result<std::vector<RunRecord>> LauncherService::GetRunHistory(std::int64_t entryId,
                                                              std::int64_t limit) {
    // Runs that have ended are written first, so the answer includes them.
    executor_->flushHistory();
    return catalog_->runHistory(entryId, limit);
}

Status LauncherService::ClearRunHistory(std::int64_t entryId) {
    // A record still waiting to be written must not reappear after the clear.
    executor_->flushHistory();
    return catalog_->clearRunHistory(entryId);
}

Status LauncherService::RevealEntry(std::int64_t id) {
    auto entry = catalog_->getEntry(id);
    if (!entry) return fail(entry.error());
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

Result<std::string> LauncherService::SelectScript() {
    if (shell_.dialogs == nullptr) return fail(ErrorKind::System, texts::kPickerNotReady);
    OpenDialogOptions options;
    options.title = texts::kPickScriptTitle;
    options.filters = {{std::string(texts::kScriptFilter),
                        "*.sh;*.bash;*.zsh;*.py;*.js;*.mjs;*.cjs;*.ps1;*.bat;*.cmd;*.exe;*.app"},
                       {std::string(texts::kAllFilesFilter), "*.*"}};
    return shell_.dialogs->openFile(options);
}

Result<std::string> LauncherService::SelectDirectory() {
    if (shell_.dialogs == nullptr) return fail(ErrorKind::System, texts::kPickerNotReady);
    OpenDialogOptions options;
    options.title = texts::kPickDirectoryTitle;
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
    if (chosen->empty()) return std::string();
    return encodeIconDataURL(*chosen);
}

}  // namespace talvane
