#include "service/launcher_service.h"

#include "catalog/database.h"
#include "icons/icon_image.h"
#include "shell/file_dialogs.h"

namespace talvane {

namespace {
constexpr const char* kPickerNotReady = "文件选择器尚未就绪";
constexpr const char* kNotImplemented = "尚未实现";
}  // namespace

LauncherService::LauncherService(std::unique_ptr<Catalog> catalog) : catalog_(std::move(catalog)) {}

LauncherService::~LauncherService() = default;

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

void LauncherService::stopAllExecutions() {}

Status LauncherService::close() {
    stopAllExecutions();
    return catalog_->close();
}

Result<AppState> LauncherService::GetState() {
    return catalog_->getState();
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

ExecutionResult LauncherService::ExecuteEntry(std::int64_t id) {
    ExecutionResult result;
    result.entryId = id;
    result.status = "failed";
    result.message = "无法启动";
    result.error = kNotImplemented;
    return result;
}

Status LauncherService::StopEntry(std::int64_t /*id*/) {
    return fail(kNotImplemented);
}

Status LauncherService::RevealEntry(std::int64_t /*id*/) {
    return fail(kNotImplemented);
}

Result<std::string> LauncherService::SelectScript() {
    if (shell_.dialogs == nullptr) return fail(kPickerNotReady);
    OpenDialogOptions options;
    options.title = "选择脚本或程序";
    options.filters = {{"支持的脚本与程序",
                        "*.sh;*.bash;*.zsh;*.py;*.js;*.mjs;*.cjs;*.ps1;*.bat;*.cmd;*.exe;*.app"},
                       {"所有文件", "*.*"}};
    return shell_.dialogs->openFile(options);
}

Result<std::string> LauncherService::SelectDirectory() {
    if (shell_.dialogs == nullptr) return fail(kPickerNotReady);
    OpenDialogOptions options;
    options.title = "选择工作目录";
    options.chooseFiles = false;
    options.chooseDirectories = true;
    return shell_.dialogs->openFile(options);
}

Result<std::string> LauncherService::SelectIconImage() {
    if (shell_.dialogs == nullptr) return fail(kPickerNotReady);
    OpenDialogOptions options;
    options.title = "选择自定义图标";
    options.filters = {{"图片", "*.png;*.jpg;*.jpeg;*.webp;*.gif"}};
    auto chosen = shell_.dialogs->openFile(options);
    if (!chosen) return fail(chosen.error());
    if (chosen->empty()) return std::string();
    return encodeIconDataURL(*chosen);
}

}  // namespace talvane
