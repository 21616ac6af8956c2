// Window state and application events on GTK, with a real window manager:
// in front = visible, not minimised and focused; bringing the window back
// from another thread; the active/resigned callbacks. Needs an X display
// with a window manager (run through with_xvfb.sh --wm).

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "shell/gtk/app_window_gtk.h"
#include "shell/gtk/file_dialogs_gtk.h"
#include "shell/gtk/main_thread.h"
#include "support/main_loop.h"

namespace talvane {
namespace {

using testing::waitFor;

bool minimised(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

TEST(GtkAppWindow, FollowsFocusAndMinimisingAndBringsTheWindowBack) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    GtkAppWindow state;
    std::atomic<int> becameActive{0};
    std::atomic<int> resigned{0};
    std::atomic<int> started{0};
    state.onBecameActive([&] { ++becameActive; });
    state.onResignedActive([&] { ++resigned; });
    state.onStarted([&] { ++started; });

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Talvane");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    state.attach(GTK_WINDOW(window));
    EXPECT_FALSE(state.anyWindowInFront());  // not shown yet

    state.started();
    EXPECT_EQ(started.load(), 1);

    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(waitFor([&] { return state.anyWindowInFront(); }));
    EXPECT_EQ(becameActive.load(), 1);

    // Another window takes the focus: ours resigns and is no longer in front.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show_all(other);
    gtk_window_present(GTK_WINDOW(other));
    ASSERT_TRUE(waitFor([&] { return resigned.load() == 1; }));
    EXPECT_FALSE(state.anyWindowInFront());
    gtk_widget_destroy(other);

    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(waitFor([&] { return state.anyWindowInFront(); }));

    // Minimised: not in front.
    gtk_window_iconify(GTK_WINDOW(window));
    ASSERT_TRUE(waitFor([&] { return minimised(window); }));
    ASSERT_TRUE(waitFor([&] { return !state.anyWindowInFront(); }));

    // Brought back from a worker thread (a notification click arrives there).
    std::thread([&] { state.bringMainWindowToFront(); }).join();
    ASSERT_TRUE(waitFor([&] { return !minimised(window) && state.anyWindowInFront(); }));
    EXPECT_GE(becameActive.load(), 3);

    // Hidden: not in front.
    gtk_widget_hide(window);
    EXPECT_FALSE(state.anyWindowInFront());

    // A window that is gone is never in front, and bringing it back is harmless.
    gtk_widget_destroy(window);
    EXPECT_FALSE(state.anyWindowInFront());
    state.bringMainWindowToFront();
    drainMainContext();
}

// A file chooser of our own takes the focus from the window, yet the user is
// still with the application: it stays in front and does not resign.
TEST(GtkAppWindow, StaysInFrontWhileItsOwnDialogHasTheFocus) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    GtkAppWindow state;
    GtkFileDialogs dialogs;
    dialogs.onDialogShown([&](bool shown) { state.dialogShown(shown); });
    std::atomic<int> resigned{0};
    state.onResignedActive([&] { ++resigned; });

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    state.attach(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(waitFor([&] { return state.anyWindowInFront(); }));

    OpenDialogOptions options;
    options.title = "选择脚本";
    options.chooseFiles = true;
    auto pending = std::async(std::launch::async, [&] { return dialogs.openFile(options); });
    // The dialog has the focus once our window is no longer the active one.
    ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(GTK_WINDOW(window)) == FALSE; }));
    drainMainContext();
    EXPECT_TRUE(state.anyWindowInFront());
    EXPECT_EQ(resigned.load(), 0);

    // Once the dialog is gone, focus elsewhere counts again.
    dialogs.shutdown();
    ASSERT_TRUE(waitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(pending.get().has_value());
    // The window manager gives the focus back to our window. Until it does,
    // the window may count as not in front for a moment (the dialog has gone
    // first): that is one resign, or none when the focus came back first.
    ASSERT_TRUE(waitFor([&] { return state.anyWindowInFront(); }));
    drainMainContext();
    const int beforeOther = resigned.load();
    EXPECT_LE(beforeOther, 1);
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show_all(other);
    gtk_window_present(GTK_WINDOW(other));
    ASSERT_TRUE(waitFor([&] { return !state.anyWindowInFront(); }));
    EXPECT_EQ(resigned.load(), beforeOther + 1);
    gtk_widget_destroy(other);
    gtk_widget_destroy(window);
    drainMainContext();
}

}  // namespace
}  // namespace talvane
