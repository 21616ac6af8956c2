// talvane: the desktop application. The entry sequence: the service on the
// opened and migrated database, the application with the page and the
// service bound to the bridge, the shell handed to the service, the main
// window, the completion notifier, the run, and after it the clean-up.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/database.h"
#include "cli/command_line.h"
#include "core/directories.h"
#include "core/log.h"
#include "execution/process.h"
#include "notify/execution_notifications.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "shell/dbus/file_manager_dbus.h"
#include "shell/dbus/notification_backend_dbus.h"
#include "shell/dbus/secret_store_libsecret.h"
#include "shell/gtk/desktop_app.h"
#include "shell/systemd/systemd_timers.h"

extern "C" {
#include "talvane_page_bundle.h"  // generated: the page bundle
}

namespace {

// One date-prefixed line on standard error and the end of the process, at
// once: no window, no clean-up.
[[noreturn]] void fatal(std::string_view message) {
    talvane::logError(message);
    std::_Exit(1);
}

// The window's command line: nothing, --palette, --show-log <entry id>
// (or --show-log=<entry id>).
struct WindowOptions {
    bool openPalette = false;
    std::int64_t showLastRunOf = 0;
};

// A positive entry id in decimal.
std::optional<std::int64_t> entryIdArgument(std::string_view text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

std::optional<WindowOptions> parseWindowOptions(int argc, char** argv) {
    constexpr std::string_view kShowLog = "--show-log";
    WindowOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        std::optional<std::int64_t> id;
        if (arg == "--palette") {
            options.openPalette = true;
            continue;
        }
        if (arg == kShowLog && i + 1 < argc) {
            id = entryIdArgument(argv[++i]);
        } else if (arg.starts_with(kShowLog) && arg.size() > kShowLog.size() &&
                   arg[kShowLog.size()] == '=') {
            id = entryIdArgument(arg.substr(kShowLog.size() + 1));
        }
        if (!id) return std::nullopt;
        options.showLastRunOf = *id;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace talvane;

    // 0. A sub-command (run, list) needs no display: decided before anything
    // of the toolkit starts.
    if (const std::vector<std::string> args(argv + 1, argv + argc); isCommandLine(args)) {
        return runCommandLine(args);
    }
    // The web engine's options for the page's processes, for this program
    // only (runs do not inherit them), set before any thread starts.
    for (const auto& [name, value] : DesktopApp::webProcessEnvironment())
        setProgramOnlyVariable(name, value);
    const std::optional<WindowOptions> window = parseWindowOptions(argc, argv);
    if (!window) {
        std::fputs(
            "usage: talvane [--palette] [--show-log ENTRY-ID]\n       talvane run|list|help ...\n",
            stderr);
        return 64;
    }

    // 1. The service on the opened and migrated database.
    Result<std::string> databasePath = defaultDatabasePath();
    if (!databasePath) fatal(databasePath.error().message);
    Result<std::unique_ptr<LauncherService>> created = LauncherService::createAt(*databasePath);
    if (!created) fatal(created.error().message);
    LauncherService& service = **created;
    const Dispatcher dispatcher(service);

    // 2. The page resources, compiled in.
    talvane_page_register_resource();

    // Schedules: systemd user timers whose services run this program. Their
    // units carry the data folder's id (of its canonical path), which is also
    // the application's. Without a program to run, saving a schedule is
    // refused.
    const std::string dataDir = std::filesystem::path(*databasePath).parent_path().string();
    Result<std::string> self = runningProgramPath();
    if (!self) logError(self.error().message);
    const std::optional<std::string> program =
        self ? programForSchedules(*self) : std::optional<std::string>();
    const SystemdTimersOptions timerOptions = timersForDataFolder(dataDir, program.value_or(""));

    // 3. The application, the service bound to the bridge. Without a display
    // there is no application: a start-up fault like any other.
    DesktopAppOptions options;
    options.dataDir = dataDir;
    options.bundleRoot = TALVANE_PAGE_BUNDLE_ROOT;
    options.applicationId = timerOptions.target.instanceId;
    options.openPalette = window->openPalette;
    options.showLastRunOf = window->showLastRunOf;
#ifdef TALVANE_AUTOMATION
    options.automation = true;
#endif
    options.callHandler = [&dispatcher](std::string_view message) {
        return dispatcher.callMessage(message);
    };
    options.onStartup = [&service] { (void)service.serviceStartup(); };
    options.onShutdown = [&service] { (void)service.serviceShutdown(); };
    // Closing the window while runs go asks the page first.
    options.runsToStop = [&service] { return service.runningEntryNames(); };
    Result<std::unique_ptr<DesktopApp>> createdApp = DesktopApp::create(std::move(options));
    if (!createdApp) fatal(createdApp.error().message);
    DesktopApp& app = **createdApp;

    // 4. The shell handed to the service, before any call can arrive.
    ShellHandle shell;
    shell.events = &app.events();
    shell.dialogs = &app.dialogs();
    FileManagerDbus fileManager;
    shell.fileManager = &fileManager;
    // Secret values are kept for this catalogue only.
    SecretStoreLibsecret secrets({dataDir, isUserDataFolder(dataDir)});
    shell.secrets = &secrets;
    SystemdTimers timers(timerOptions);
    shell.timers = &timers;
    shell.quit = [&app] { app.quit(); };
    service.attachShell(shell);

    // 5. The main window (shown when the application activates) and the
    // completion notifier on it; attached before the startup hook runs.
    ExecutionNotifications notifier(app.appWindow(), app.events(),
                                    std::make_unique<NotificationBackendDbus>());
    service.attachNotifier(&notifier);

    // 6. Run until the window closes.
    const Status run = app.run();
    if (!run) fatal(run.error().message);

    // 7. Stop every run, wait until each has ended and its history record
    // is written, and close the database (its error is not reported), then
    // let the calls that were still running finish. Closing the window and
    // the termination signals all come here.
    (void)service.close();
    app.finish();
    return 0;
}
