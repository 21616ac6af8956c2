/*
 * Lets a worker thread put a file chooser on the UI thread and block until it is answered.
 * openFile and saveFile fill a Request, ask registers it and posts show, then sleeps on the
 * request's condition variable. The chooser's response handler or shutdown supplies the answer on
 * the UI thread, and the first one wins. The Request is held by shared pointers, since worker,
 * posted task and signal handler may each let go last. Lists of waiting requests are guarded by
 * the object's mutex, each answer by its request's own.
 */
#include "shell/gtk/file_dialogs_gtk.h"

#include <cctype>
#include <condition_variable>
#include <optional>
#include <utility>

#include <gtk/gtk.h>

#include "core/texts.h"
#include "shell/gtk/main_thread.h"

namespace talvane {

struct GtkFileDialogs::Request {
    // What the dialog shows.
    std::string title;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool canCreateDirectories = true;
    std::vector<FileFilter> filters;
    std::string initialFolder;  // "" for the dialog's own choice
    std::string suggestedName;  // save dialogs only
    std::mutex mutex;           // guards answer
    std::condition_variable answered;
    // Empty while waiting, then set once. A successful empty string means the user cancelled.
    std::optional<Result<std::string>> answer;
    GtkFileChooserNative* dialog = nullptr;  // UI thread only, while shown
    gulong responseHandler = 0;              // UI thread only
    std::function<void(bool)> shown;         // UI thread only

    // UI thread: the dialog went away (answered or destroyed).
    void closed() {
        dialog = nullptr;
        if (shown) shown(false);
    }

    // Keeps the first answer and ignores later ones, so shutdown may call it on a request the user
    // has just answered.
    void complete(Result<std::string> result) {
        {
            std::lock_guard lock(mutex);
            if (answer) return;
            answer = std::move(result);
        }
        answered.notify_all();
    }
};

std::vector<std::string> gtkFilterPatterns(const std::string& patterns) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes size() so that the last piece, which has no semicolon after it, takes the
    // same path. For "*.a;*.b" (size 7) start goes 0, 4, 8 and the loop ends; an empty list gives
    // one empty piece, which is skipped.
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string pattern = patterns.substr(start, end - start);
        start = end + 1;
        if (pattern.empty()) continue;
        if (pattern == "*.*" || pattern == "*") {
            out.emplace_back("*");
            continue;
        }
        std::string folded;
        for (const char c : pattern) {
            // std::isalpha is undefined for negative values, which a plain char holding a
            // non-ASCII byte can have.
            const auto u = static_cast<unsigned char>(c);
            if (std::isalpha(u) != 0) {
                folded += '[';
                folded += static_cast<char>(std::tolower(u));
                folded += static_cast<char>(std::toupper(u));
                folded += ']';
            } else {
                folded += c;
            }
        }
        out.push_back(std::move(folded));
    }
    return out;
}

// The constructing thread is taken for the UI thread, so construct this object there.
GtkFileDialogs::GtkFileDialogs() : uiThread_(std::this_thread::get_id()) {}

GtkFileDialogs::~GtkFileDialogs() = default;

Result<std::string> GtkFileDialogs::openFile(const OpenDialogOptions& options) {
    auto request = std::make_shared<Request>();
    request->title = options.title;
    // A folder chooser only when files are not wanted: with both flags set, the user picks a file.
    request->action = options.chooseDirectories && !options.chooseFiles
                          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                          : GTK_FILE_CHOOSER_ACTION_OPEN;
    request->canCreateDirectories = options.canCreateDirectories;
    request->initialFolder = options.initialFolder;
    request->filters = options.filters;
    return ask(request);
}

Result<std::string> GtkFileDialogs::saveFile(const SaveDialogOptions& options) {
    auto request = std::make_shared<Request>();
    request->title = options.title;
    request->action = GTK_FILE_CHOOSER_ACTION_SAVE;
    request->filters = options.filters;
    request->suggestedName = options.suggestedName;
    return ask(request);
}

Result<std::string> GtkFileDialogs::ask(const std::shared_ptr<Request>& request) {
    // Waiting here would block the very loop that has to show the dialog, so the request would
    // never be answered.
    if (std::this_thread::get_id() == uiThread_) {
        return fail(ErrorKind::System, texts::kPickerOnUiThread);
    }
    {
        // Check and insert share one lock: shutdown either finds this request in pending_ or has
        // already set closed_, so no worker is left waiting.
        std::lock_guard lock(mutex_);
        if (closed_) return fail(ErrorKind::System, texts::kPickerClosing);
        pending_.insert(request);
    }
    postToMainThread([this, request] { show(request); });
    Result<std::string> result = fail(ErrorKind::System, texts::kPickerClosing);
    {
        std::unique_lock lock(request->mutex);
        // The predicate covers an answer that arrived before the wait began, as well as spurious
        // wake-ups.
        request->answered.wait(lock, [&] { return request->answer.has_value(); });
        result = *request->answer;
    }
    std::lock_guard lock(mutex_);
    pending_.erase(request);
    return result;
}

void GtkFileDialogs::show(const std::shared_ptr<Request>& request) {
    {
        // shutdown also runs on the UI thread, so it cannot slip in between this check and the
        // storing of the dialog below.
        std::lock_guard lock(request->mutex);
        if (request->answer) return;  // answered by shutdown before it showed
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request->title.c_str(), nullptr,
                                                               request->action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, request->canCreateDirectories ? TRUE : FALSE);
    if (!request->initialFolder.empty()) {
        gtk_file_chooser_set_current_folder(chooser, request->initialFolder.c_str());
    }
    if (request->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request->suggestedName.empty()) {
            gtk_file_chooser_set_current_name(chooser, request->suggestedName.c_str());
        }
    }
    for (const FileFilter& filter : request->filters) {
        GtkFileFilter* gtkFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtkFilter, filter.displayName.c_str());
        for (const std::string& pattern : gtkFilterPatterns(filter.patterns)) {
            gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtkFilter);  // the chooser owns it now
    }
    request->dialog = dialog;
    request->shown = dialogShown_;
    // The handler owns a heap copy of the shared pointer, which the destroy notify deletes when
    // the handler is disconnected or the dialog is finalised.
    request->responseHandler = g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
            std::shared_ptr<Request> req = *static_cast<std::shared_ptr<Request>*>(data);
            if (response == GTK_RESPONSE_ACCEPT) {
                gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native));
                if (path != nullptr) {
                    req->complete(std::string(path));
                    g_free(path);
                } else {
                    req->complete(fail(ErrorKind::Invalid, texts::kPickedNotLocal));
                }
            } else {
                req->complete(std::string());
            }
            req->closed();
            // Drops the reference gtk_file_chooser_native_new gave to show; shutdown does so for
            // dialogs still open.
            g_object_unref(native);
        }),
        new std::shared_ptr<Request>(request),
        +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Request>*>(data); },
        GConnectFlags(0));
    if (request->shown) request->shown(true);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkFileDialogs::onDialogShown(std::function<void(bool shown)> callback) {
    dialogShown_ = std::move(callback);
}

void GtkFileDialogs::shutdown() {
    std::set<std::shared_ptr<Request>> pending;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Works on a copy because woken workers erase themselves from pending_ while the loop
        // below runs.
        pending = pending_;
    }
    for (const std::shared_ptr<Request>& request : pending) {
        request->complete(fail(ErrorKind::System, texts::kPickerClosing));
        if (request->dialog != nullptr) {
            // Kept in a local because closed() clears request->dialog.
            GtkFileChooserNative* dialog = request->dialog;
            request->closed();
            // Disconnected first, so that no response during the teardown can reach the handler
            // and release the dialog a second time.
            g_signal_handler_disconnect(dialog, request->responseHandler);
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
            g_object_unref(dialog);
        }
    }
}

}  // namespace talvane
