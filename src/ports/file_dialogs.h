#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace talvane {

struct FileFilter {
    std::string displayName;
    std::string patterns;  // e.g. "*.png;*.jpg"
};

struct OpenDialogOptions {
    std::string title;
    bool chooseFiles = true;
    bool chooseDirectories = false;
    bool canCreateDirectories = true;
    std::vector<FileFilter> filters;
    // The folder the dialog opens in; empty: the dialog's own choice.
    std::string initialFolder;
};

struct SaveDialogOptions {
    std::string title;
    std::string suggestedName;  // the file name the dialog proposes
    std::vector<FileFilter> filters;
};

// The system's open-file and save-file dialogs. Each is called from a worker
// thread and blocks it until the user answers: the chosen path, an empty
// text when the user cancelled, or an error. The save dialog asks before
// it answers a file that exists.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual Result<std::string> openFile(const OpenDialogOptions& options) = 0;
    virtual Result<std::string> saveFile(const SaveDialogOptions& options) = 0;
};

}  // namespace talvane
