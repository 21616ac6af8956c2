#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "ports/app_window.h"
#include "ports/event_sink.h"
#include "ports/file_dialogs.h"

namespace talvane {

struct DesktopAppOptions {
    // The web view's storage lives in "<dataDir>/webkit"; empty: nothing is kept.
    std::string dataDir;
    // Resource path of the page folder in a registered GResource bundle.
    std::string bundleRoot;
    // Let WebKitWebDriver drive the view (automation builds only).
    bool automation = false;
    // The application's id on the session bus: one application runs per id.
    // A start that finds it running hands its request over and ends (see
    // run()). Empty: kAppId.
    std::string applicationId;
    // Open the quick-run palette once the page shows (in the application
    // already running, when there is one).
    bool openPalette = false;
    // Show this entry's last run once the page shows (in the application
    // already running, when there is one); 0 for none.
    std::int64_t showLastRunOf = 0;
    // Serves one bridge call (a JSON message); runs on a thread of its own.
    std::function<Result<std::string>(std::string_view messageJson)> callHandler;
    // The service's lifecycle hooks: before the main loop, at shut-down.
    std::function<void()> onStartup;
    std::function<void()> onShutdown;
    // UI thread, when the window is to close: the names of the entries
    // whose runs quitting stops. While there are any and the page listens,
    // the window stays and the page is asked to confirm (the event
    // "app:confirm-quit" with the names); its answer is quit(). A page that
    // does not listen (still loading, reloading, its web process gone) is
    // not asked: the window closes at once.
    std::function<std::vector<std::string>()> runsToStop;
};

// The desktop application on GTK 3 + WebKitGTK: one main window "Talvane"
// whose web view shows the page from the bundle, the bridge, the event sink,
// the file dialogs and the window state. Created and used on the UI thread;
// this header keeps the toolkit out of its callers.
//
// Life: create() → hand events()/dialogs()/appWindow() to the service →
// run() (blocks until the window closed; afterwards calls are refused, events
// dropped, dialogs answered) → stop the service's runs → finish() (joins the
// calls still running, drains the main loop) → destroy.
class DesktopApp {
public:
    // Variables (name, value) the page's web processes are to find in their
    // environment, which they inherit from this process: the program sets
    // them for itself only, before any thread starts.
    static std::vector<std::pair<const char*, const char*>> webProcessEnvironment();

    // Initialises GTK; fails when there is no display to connect to.
    static Result<std::unique_ptr<DesktopApp>> create(DesktopAppOptions options);
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    EventSink& events();
    FileDialogs& dialogs();
    AppWindow& appWindow();

    // Runs the application until its window closes. When another process
    // runs it already (same application id, same session bus), that one
    // raises its window (and opens the palette when asked) and run() returns
    // at once, without a window. Without a session bus every start is an
    // application of its own.
    Status run();
    void finish();
    // Any thread: closes the window without asking (the page confirmed) and
    // quits the application.
    void quit();

private:
    class Impl;
    explicit DesktopApp(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvane
