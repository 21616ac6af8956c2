#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/result.h"
#include "shell/gtk/app_window_gtk.h"
#include "shell/gtk/file_dialogs_gtk.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/page_events.h"
#include "shell/gtk/page_view.h"

namespace talvane {

struct DesktopAppOptions {
    // The page view in the window: data folder, page bundle, automation. Its
    // onClose is the application's own (it closes the window).
    PageViewOptions page;
    // Serves one bridge call; runs on a thread of its own.
    PageBridge::CallHandler callHandler;
    // The service's lifecycle hooks: before the main loop, at shut-down.
    std::function<void()> onStartup;
    std::function<void()> onShutdown;
};

// The desktop application on GTK 3 + WebKitGTK: one main window "Talvane"
// whose web view shows the page from the bundle, the bridge, the event sink,
// the file dialogs and the window state. Created and used on the UI thread.
//
// Life: construct → hand events()/dialogs()/appWindow() to the service →
// run() (blocks until the window closed; afterwards calls are refused, events
// dropped, dialogs answered) → stop the service's runs → finish() (joins the
// calls still running, drains the main loop) → destroy.
class DesktopApp {
public:
    explicit DesktopApp(DesktopAppOptions options);
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    EventSink& events() { return events_; }
    FileDialogs& dialogs() { return dialogs_; }
    AppWindow& appWindow() { return appWindow_; }

    Status run();
    void finish();

private:
    static gboolean onQuitSignal(gpointer self);
    static void onStartupSignal(GApplication* app, gpointer self);
    static void onActivate(GApplication* app, gpointer self);
    static void onShutdownSignal(GApplication* app, gpointer self);
    static void onWindowDestroyed(GtkWidget* window, gpointer self);

    void createWindow();
    void beginShutdown();

    DesktopAppOptions options_;
    PageEventSink events_;
    GtkFileDialogs dialogs_;
    GtkAppWindow appWindow_;
    PageBridge bridge_;
    std::unique_ptr<PageView> page_;  // from activate on

    GtkApplication* app_ = nullptr;
    GtkWidget* window_ = nullptr;  // owned by GTK; null once destroyed
};

}  // namespace talvane
