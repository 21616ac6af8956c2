#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ports/file_dialogs.h"

namespace talvane {

// Open and save dialogs on GtkFileChooserNative. openFile and saveFile run
// on a worker thread: the dialog is shown on the UI thread and the worker
// waits for the answer. The save dialog proposes the suggested name and
// asks before answering a file that exists. The dialogs belong to no window.
class GtkFileDialogs final : public FileDialogs {
public:
    GtkFileDialogs();
    ~GtkFileDialogs() override;
    GtkFileDialogs(const GtkFileDialogs&) = delete;
    GtkFileDialogs& operator=(const GtkFileDialogs&) = delete;

    Result<std::string> openFile(const OpenDialogOptions& options) override;
    Result<std::string> saveFile(const SaveDialogOptions& options) override;

    // UI thread, before the first request: called with true when a dialog is
    // shown and with false when it goes away.
    void onDialogShown(std::function<void(bool shown)> callback);

    // UI thread, at shut-down: answers every waiting request with an error,
    // closes open dialogs and refuses later requests.
    void shutdown();

    struct Request;

private:
    // Shows the request's dialog and waits for its answer (worker thread).
    Result<std::string> ask(const std::shared_ptr<Request>& request);
    void show(const std::shared_ptr<Request>& request);

    const std::thread::id uiThread_;
    std::function<void(bool)> dialogShown_;  // set once, before any request
    std::mutex mutex_;                       // guards pending_, closed_
    std::set<std::shared_ptr<Request>> pending_;
    bool closed_ = false;
};

// The GTK patterns for one filter's pattern list ("*.png;*.jpg"): letter case
// ignored ("*.[pP][nN][gG]"), and "*.*" admitting every file, names without
// a point included ("*").
std::vector<std::string> gtkFilterPatterns(const std::string& patterns);

}  // namespace talvane
