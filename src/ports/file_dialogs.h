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

// The system's open-file dialog. openFile is called from a worker thread and
// blocks it until the user answers: the chosen path, an empty text when the
// user cancelled, or an error.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual Result<std::string> openFile(const OpenDialogOptions& options) = 0;
};

}  // namespace talvane
