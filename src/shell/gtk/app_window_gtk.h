#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include <gtk/gtk.h>

#include "ports/app_window.h"

namespace talvane {

// The application's window state and events on GTK: active = the window's
// is-active, or one of the application's own dialogs shown (a file chooser
// takes the focus from the window, yet the user is still with us),
// minimised = GDK_WINDOW_STATE_ICONIFIED, started = activate.
// The state is mirrored into atomics on the UI thread so that any thread can
// ask whether the window is in front.
class GtkAppWindow final : public AppWindow {
public:
    GtkAppWindow() = default;
    ~GtkAppWindow() override;
    GtkAppWindow(const GtkAppWindow&) = delete;
    GtkAppWindow& operator=(const GtkAppWindow&) = delete;

    // UI thread: follow this window (null to stop).
    void attach(GtkWindow* window);
    // UI thread: the application started (activate).
    void started();
    // UI thread: one of the application's dialogs was shown / went away.
    void dialogShown(bool shown);

    bool anyWindowInFront() override;
    void bringMainWindowToFront() override;
    void onBecameActive(std::function<void()> callback) override;
    void onResignedActive(std::function<void()> callback) override;
    void onStarted(std::function<void()> callback) override;

private:
    using Callbacks = std::vector<std::function<void()>>;
    static void onActiveChanged(GObject* window, GParamSpec* spec, gpointer self);
    static gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static void onVisibilityChanged(GtkWidget* widget, gpointer self);
    static void onWindowGone(gpointer self, GObject* window);
    void run(const Callbacks& callbacks);
    void detach();
    // UI thread: recomputes active_ and runs the callbacks of a change.
    void updateActive();

    std::atomic<bool> active_{false};
    std::atomic<bool> visible_{false};
    std::atomic<bool> minimised_{false};
    GtkWindow* window_ = nullptr;  // UI thread only; weak
    bool windowActive_ = false;    // UI thread only
    int dialogsShown_ = 0;         // UI thread only

    std::mutex mutex_;  // guards the callback lists
    Callbacks becameActive_;
    Callbacks resignedActive_;
    Callbacks started_;
};

}  // namespace talvane
