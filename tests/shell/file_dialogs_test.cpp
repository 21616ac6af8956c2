// The open and save dialogs on GtkFileChooserNative: shown on the UI thread
// for a waiting worker, with the options' title, kind, filters and proposed
// name; answered with the chosen path, an empty text on cancel, an error at
// shut-down. Without a
// portal the native dialog is GTK's own, a window of this process, which the
// test finds and answers. Needs an X display (run through with_xvfb.sh).

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/gtk/file_dialogs_gtk.h"
#include "shell/gtk/main_thread.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using testing::waitFor;

// The visible file chooser dialog with this title, if one is shown.
GtkFileChooser* findDialog(const std::string& title) {
    // The caller owns the list but not the windows in it, so only the list is freed and the
    // returned pointer is borrowed. It holds just as long as the dialog lives.
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (GList* it = windows; it != nullptr; it = it->next) {
        GtkWindow* window = GTK_WINDOW(it->data);
        const char* windowTitle = gtk_window_get_title(window);
        // Hidden windows are skipped, so a dialog that is closed but not yet destroyed is not
        // taken for a new one with the same title. The null check must come before the comparison,
        // because an untitled window has no text to compare.
        if (GTK_IS_FILE_CHOOSER(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
            windowTitle != nullptr && title == windowTitle) {
            found = GTK_FILE_CHOOSER(window);
        }
    }
    g_list_free(windows);
    return found;
}

// Asks GTK itself whether the filter would list a file of this name, so the tests check the
// patterns in effect and not their spelling.
bool admits(GtkFileFilter* filter, const std::string& name) {
    GtkFileFilterInfo info{};
    // GTK skips a filter rule whose required fields are not declared here. Each field filled in
    // below therefore needs its flag, or a matching name would be refused.
    info.contains =
        static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
    // Kept in a variable because info stores only the pointer, which has to stay valid until the
    // filter call returns.
    const std::string path = "/some/folder/" + name;
    info.filename = path.c_str();
    info.display_name = name.c_str();
    return gtk_file_filter_filter(filter, &info) != FALSE;
}

// The test body plays the UI thread and a std::async worker plays the caller. Waiting therefore
// goes through waitFor; blocking on the future while a dialog is open would stop the thread that
// has to answer it.
class FileDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    // Opens a dialog from a worker thread, as a bridge call does.
    std::future<Result<std::string>> open(const OpenDialogOptions& options) {
        // The async policy forces a real thread. A deferred call would run inside get() on the
        // test's own thread, where openFile refuses to wait. The options are copied because the
        // worker may still read them after this function has returned.
        return std::async(std::launch::async,
                          [this, options] { return dialogs_.openFile(options); });
    }

    // Returns null, with a failure recorded, if no such dialog appears in time; callers assert on
    // the result before using it.
    GtkFileChooser* waitForDialog(const std::string& title) {
        GtkFileChooser* dialog = nullptr;
        EXPECT_TRUE(waitFor([&] { return (dialog = findDialog(title)) != nullptr; }));
        return dialog;
    }

    // Polls the future with a zero timeout, so this thread never blocks on a worker that is itself
    // waiting for the dialog's answer.
    Result<std::string> answer(std::future<Result<std::string>>& pending) {
        const bool answered = waitFor(
            [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_TRUE(answered);
        // Without this, get() below could wait forever on a dialog that nobody answers.
        if (!answered) dialogs_.shutdown();  // release the worker
        return pending.get();
    }

    // Selects path in the dialog and accepts, once the dialog has loaded the
    // folder (the dialog refuses to accept before).
    static void choose(GtkFileChooser* dialog, const std::string& path) {
        // A failed ASSERT leaves only this function, not the test. No response is then sent, and
        // answer() ends the wait by shutting the dialogs down.
        ASSERT_TRUE(gtk_file_chooser_set_filename(dialog, path.c_str()));
        ASSERT_TRUE(waitFor([&] {
            // Null until something is selected, and a fresh copy on every call, so each poll frees
            // its own.
            gchar* selected = gtk_file_chooser_get_filename(dialog);
            const bool same = selected != nullptr && path == selected;
            g_free(selected);
            return same;
        }));
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    }

    // A test that stopped early may leave its dialog open. Shutting down and then running the
    // pending main loop work keeps that window from being found by a later test that uses the same
    // title.
    void TearDown() override {
        dialogs_.shutdown();
        drainMainContext();
    }

    GtkFileDialogs dialogs_;
    testing::TempDir dir_;
};

TEST_F(FileDialogsTest, ScriptDialogHasTitleFiltersAndAnswersTheChosenFile) {
    // The ending is in upper case while the filter below says *.sh, so the chosen file also relies
    // on letter case being ignored.
    const std::string file = dir_.write("run.SH", "echo hi\n").string();
    OpenDialogOptions options;
    options.title = "选择脚本或程序";
    options.filters = {{"支持的脚本与程序", "*.sh;*.py;*.app"}, {"所有文件", "*.*"}};
    auto pending = open(options);
    GtkFileChooser* dialog = waitForDialog("选择脚本或程序");
    ASSERT_NE(dialog, nullptr);

    EXPECT_EQ(gtk_file_chooser_get_action(dialog), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(dialog));
    GSList* filters = gtk_file_chooser_list_filters(dialog);
    // Fatal, because g_slist_nth_data gives null past the end of the list.
    ASSERT_EQ(g_slist_length(filters), 2u);
    auto* scripts = GTK_FILE_FILTER(g_slist_nth_data(filters, 0));
    auto* all = GTK_FILE_FILTER(g_slist_nth_data(filters, 1));
    // Only the list belongs to the test. The filters stay with the dialog and can be used until it
    // is answered.
    g_slist_free(filters);
    EXPECT_STREQ(gtk_file_filter_get_name(scripts), "支持的脚本与程序");
    EXPECT_STREQ(gtk_file_filter_get_name(all), "所有文件");
    EXPECT_TRUE(admits(scripts, "deploy.sh"));
    EXPECT_TRUE(admits(scripts, "RUN.SH"));
    EXPECT_TRUE(admits(scripts, "tool.Py"));
    EXPECT_FALSE(admits(scripts, "notes.txt"));
    // The pattern needs the point: "sh" alone is a name, not an ending.
    EXPECT_FALSE(admits(scripts, "sh"));
    EXPECT_TRUE(admits(all, "notes.txt"));
    EXPECT_TRUE(admits(all, "Makefile"));  // "*.*" admits names without a point too

    choose(dialog, file);
    const Result<std::string> chosen = answer(pending);
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message;
    EXPECT_EQ(*chosen, file);
}

TEST_F(FileDialogsTest, FolderDialogChoosesFoldersAndCancelAnswersEmpty) {
    OpenDialogOptions options;
    options.title = "选择工作目录";
    options.chooseFiles = false;
    options.chooseDirectories = true;

    auto pending = open(options);
    GtkFileChooser* dialog = waitForDialog("选择工作目录");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(dialog), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_TRUE(gtk_file_chooser_get_create_folders(dialog));
    // A null GSList is the empty list, so there is nothing to free here.
    EXPECT_EQ(gtk_file_chooser_list_filters(dialog), nullptr);
    choose(dialog, dir_.path().string());
    const Result<std::string> chosen = answer(pending);
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message;
    EXPECT_EQ(*chosen, dir_.path().string());

    // Cancelled, or closed by the window manager: an empty text, no error.
    for (const GtkResponseType response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
        // Each response needs a dialog of its own, since one response ends the call that opened
        // it.
        auto again = open(options);
        GtkFileChooser* shown = waitForDialog("选择工作目录");
        ASSERT_NE(shown, nullptr);
        gtk_dialog_response(GTK_DIALOG(shown), response);
        const Result<std::string> cancelled = answer(again);
        ASSERT_TRUE(cancelled.has_value());
        EXPECT_EQ(*cancelled, "");
    }
}

// Runs the save dialog twice with the same options: first accepted with a newly typed name, then
// cancelled.
TEST_F(FileDialogsTest, SaveDialogProposesTheNameAsksBeforeReplacingAndAnswersThePath) {
    SaveDialogOptions options;
    options.title = "导出目录";
    options.suggestedName = "talvane-catalogue-20250301.json";
    options.filters = {{"Talvane 目录文件", "*.json"}, {"所有文件", "*.*"}};
    const auto save = [&] {
        return std::async(std::launch::async,
                          [this, options] { return dialogs_.saveFile(options); });
    };
    auto pending = save();
    GtkFileChooser* dialog = waitForDialog("导出目录");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(dialog), GTK_FILE_CHOOSER_ACTION_SAVE);
    // Only the setting is checked. The name accepted later does not exist in the fresh folder, so
    // no question about replacing comes between the response and the answer.
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(dialog));
    gchar* proposed = gtk_file_chooser_get_current_name(dialog);
    EXPECT_STREQ(proposed, "talvane-catalogue-20250301.json");
    g_free(proposed);
    GSList* filters = gtk_file_chooser_list_filters(dialog);
    ASSERT_EQ(g_slist_length(filters), 2u);
    auto* documents = GTK_FILE_FILTER(g_slist_nth_data(filters, 0));
    g_slist_free(filters);
    EXPECT_STREQ(gtk_file_filter_get_name(documents), "Talvane 目录文件");
    EXPECT_TRUE(admits(documents, "Catalogue.JSON"));
    EXPECT_FALSE(admits(documents, "talvane.db"));

    // A name typed in a folder: that path, which need not exist yet.
    ASSERT_TRUE(gtk_file_chooser_set_current_folder(dialog, dir_.path().c_str()));
    // The folder is loaded in the background. Accepting before the dialog reports it could join
    // the typed name to another folder.
    ASSERT_TRUE(waitFor([&] {
        gchar* folder = gtk_file_chooser_get_current_folder(dialog);
        const bool there = folder != nullptr && dir_.path().string() == folder;
        g_free(folder);
        return there;
    }));
    // Takes a bare name in UTF-8, not a path; the dialog joins it to the current folder, giving
    // dir_ / "导出.json".
    gtk_file_chooser_set_current_name(dialog, "导出.json");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    const Result<std::string> chosen = answer(pending);
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message;
    EXPECT_EQ(*chosen, (dir_ / "导出.json").string());

    auto again = save();
    GtkFileChooser* shown = waitForDialog("导出目录");
    ASSERT_NE(shown, nullptr);
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
    const Result<std::string> cancelled = answer(again);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, "");
}

TEST_F(FileDialogsTest, OpensInTheInitialFolderWhenOneIsGiven) {
    const std::string inner = (dir_.path() / "scripts" / "inner").string();
    std::filesystem::create_directories(inner);
    // Four dialogs in all: inner for files, inner for folders, then its ancestor dir_ for both.
    // Moving from inner back up shows that the option decides and not the folder used last.
    for (const std::string& folder : {inner, dir_.path().string()}) {
        for (const bool folders : {false, true}) {
            OpenDialogOptions options;
            options.title = "选择脚本或程序";
            options.chooseFiles = !folders;
            options.chooseDirectories = folders;
            options.initialFolder = folder;
            auto pending = open(options);
            GtkFileChooser* dialog = waitForDialog("选择脚本或程序");
            ASSERT_NE(dialog, nullptr);
            // The dialog shows the folder once it has looked it up.
            std::string current;
            // current lives outside the lambda so that a failure message can name the folder seen
            // last, or "no folder" if none was ever reported.
            EXPECT_TRUE(waitFor([&] {
                gchar* shown = gtk_file_chooser_get_current_folder(dialog);
                current = shown != nullptr ? shown : "";
                g_free(shown);
                return current == folder;
            })) << (folders ? "folder dialog in " : "file dialog in ")
                << (current.empty() ? "no folder" : current);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            const Result<std::string> cancelled = answer(pending);
            ASSERT_TRUE(cancelled.has_value());
            // The next round looks for the same title, so the work left over from this dialog is
            // run first.
            drainMainContext();
        }
    }
}

TEST_F(FileDialogsTest, ShutdownAnswersWaitingCallersAndRefusesNewOnes) {
    OpenDialogOptions options;
    options.title = "选择自定义图标";
    options.filters = {{"图片", "*.png;*.jpg;*.jpeg;*.webp;*.gif"}};
    auto pending = open(options);
    ASSERT_NE(waitForDialog("选择自定义图标"), nullptr);

    // Called while the worker is still waiting and nobody has answered the dialog. The waiting
    // call must come back with an error, unlike a cancel, which gives an empty text.
    dialogs_.shutdown();
    const Result<std::string> answered = answer(pending);
    ASSERT_FALSE(answered.has_value());
    EXPECT_EQ(answered.error().message, "应用正在退出，无法打开文件选择器");
    drainMainContext();
    EXPECT_EQ(findDialog("选择自定义图标"), nullptr);

    // Shutting down is final: a later call gets the same error, without a dialog having to be
    // answered.
    auto late = open(options);
    const Result<std::string> refused = answer(late);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "应用正在退出，无法打开文件选择器");
}

// Calls the dialogs directly instead of through open(), so the caller is the UI thread. Waiting
// there would block the loop that has to deliver the answer, so both calls must return an error at
// once.
TEST_F(FileDialogsTest, TheUiThreadIsRefusedInsteadOfWaitingForItself) {
    const Result<std::string> answered = dialogs_.openFile(OpenDialogOptions{});
    ASSERT_FALSE(answered.has_value());
    EXPECT_EQ(answered.error().message, "文件选择器不能在界面线程上等待");
    const Result<std::string> saved = dialogs_.saveFile(SaveDialogOptions{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "文件选择器不能在界面线程上等待");
}

TEST(FileDialogPatterns, LetterCaseIgnoredAndStarDotStarAdmitsEverything) {
    // Each letter becomes a pair, lower case first whatever the input's case: "JPG" gives
    // [jJ][pP][gG].
    EXPECT_EQ(gtkFilterPatterns("*.png;*.JPG"),
              (std::vector<std::string>{"*.[pP][nN][gG]", "*.[jJ][pP][gG]"}));
    // As a plain glob "*.*" would demand a point and hide names such as "Makefile", hence the bare
    // "*".
    EXPECT_EQ(gtkFilterPatterns("*.*"), (std::vector<std::string>{"*"}));
    // Empty pieces between semicolons are dropped, and the digit 1 has no case, so it stays
    // without brackets.
    EXPECT_EQ(gtkFilterPatterns(";*.ps1;;"), (std::vector<std::string>{"*.[pP][sS]1"}));
    EXPECT_EQ(gtkFilterPatterns(""), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace talvane
