/*
 * Follows one GTK window and tells the rest of the program whether it is in front. GTK signals
 * update the flags on the UI thread, and updateActive() turns changes of focus or of the dialog
 * count into callbacks. Callback lists are copied under the mutex and run after it is released, so
 * a callback may register another without deadlock. Raising the window is posted to the main
 * thread, as GTK may be used only there.
 */
#include "shell/gtk/app_window_gtk.h"

#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/gtk/main_thread.h"

namespace talvane {

GtkAppWindow::~GtkAppWindow() {
    detach();
}

void GtkAppWindow::detach() {
    if (window_ == nullptr) return;
    // Both links carry `this`, so both must be cut before the object dies or follows another
    // window; otherwise GTK would call into a dead object or report the old window.
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_weak_unref(G_OBJECT(window_), onWindowGone, this);
    window_ = nullptr;
}

void GtkAppWindow::attach(GtkWindow* window) {
    detach();
    window_ = window;
    if (window_ == nullptr) return;
    g_object_weak_ref(G_OBJECT(window_), onWindowGone, this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_, "show", G_CALLBACK(onVisibilityChanged), this);
    g_signal_connect(window_, "hide", G_CALLBACK(onVisibilityChanged), this);
    // Signals report only later changes, so the present state is read here. No callbacks run for
    // it.
    windowActive_ = gtk_window_is_active(window_) != FALSE;
    active_ = windowActive_ || dialogsShown_ > 0;
    visible_ = gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

// The window is already being disposed of, so the pointer is just dropped; detach() then has
// nothing to undo.
void GtkAppWindow::onWindowGone(gpointer self, GObject* /*window*/) {
    auto* me = static_cast<GtkAppWindow*>(self);
    me->window_ = nullptr;
    me->windowActive_ = false;
    me->active_ = false;
    me->visible_ = false;
}

void GtkAppWindow::onActiveChanged(GObject* window, GParamSpec* /*spec*/, gpointer self) {
    auto* me = static_cast<GtkAppWindow*>(self);
    me->windowActive_ = gtk_window_is_active(GTK_WINDOW(window)) != FALSE;
    me->updateActive();
}

// Counts dialogs, as they may overlap: with two shown and one closed the count is 1 and the
// application stays active. The count never goes below zero.
void GtkAppWindow::dialogShown(bool shown) {
    dialogsShown_ += shown ? 1 : -1;
    if (dialogsShown_ < 0) dialogsShown_ = 0;
    updateActive();
}

void GtkAppWindow::updateActive() {
    const bool active = window_ != nullptr && (windowActive_ || dialogsShown_ > 0);
    // exchange() yields the previous value, so callbacks run only on a real change. If a dialog is
    // counted before the window loses the focus, `active` stays true and neither list runs.
    if (active_.exchange(active) == active) return;
    Callbacks callbacks;
    {
        std::lock_guard lock(mutex_);
        callbacks = active ? becameActive_ : resignedActive_;
    }
    run(callbacks);
}

gboolean GtkAppWindow::onWindowState(GtkWidget* /*widget*/, GdkEventWindowState* event,
                                     gpointer self) {
    auto* me = static_cast<GtkAppWindow*>(self);
    me->minimised_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // FALSE lets the other handlers of the event run.
    return FALSE;
}

void GtkAppWindow::onVisibilityChanged(GtkWidget* widget, gpointer self) {
    // GTK updates the visible flag before it calls handlers connected to "show" and "hide", so one
    // handler can read it for both.
    static_cast<GtkAppWindow*>(self)->visible_ = gtk_widget_get_visible(widget) != FALSE;
}

void GtkAppWindow::started() {
    Callbacks callbacks;
    {
        std::lock_guard lock(mutex_);
        // A callback registered after this copy is not called for this start.
        callbacks = started_;
    }
    run(callbacks);
}

void GtkAppWindow::run(const Callbacks& callbacks) {
    for (const auto& callback : callbacks) callback();
}

bool GtkAppWindow::anyWindowInFront() {
    return visible_ && !minimised_ && active_;
}

void GtkAppWindow::bringMainWindowToFront() {
    postToMainThread([this] {
        // Checked inside the posted job, since the window may go away before it runs. The job
        // captures `this`, so the object must still exist then.
        if (window_ == nullptr) return;
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_deiconify(window_);
        guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
        // A fresh server time, so that focus-stealing prevention lets a
        // request that comes from a notification click through.
        GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
        // The GdkWindow is null until the widget is realised, and on Wayland it is not an X11
        // window; both keep GDK_CURRENT_TIME.
        if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) {
            timestamp = gdk_x11_get_server_time(gdkWindow);
        }
#endif
        gtk_window_present_with_time(window_, timestamp);
    });
}

void GtkAppWindow::onBecameActive(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    becameActive_.push_back(std::move(callback));
}

void GtkAppWindow::onResignedActive(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    resignedActive_.push_back(std::move(callback));
}

void GtkAppWindow::onStarted(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    started_.push_back(std::move(callback));
}

}  // namespace talvane
