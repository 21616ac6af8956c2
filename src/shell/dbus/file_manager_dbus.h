#pragma once

#include <chrono>
#include <string>

#include "ports/file_manager.h"

namespace talvane {

// Shows an item in the desktop's file manager: org.freedesktop.FileManager1
// ShowItems with the file's URI, within a time limit; when that fails (no
// file manager on the bus, no bus), `xdg-open` opens the containing folder.
// The error is the fallback's: xdg-open missing, or its non-zero exit status.
// Safe to call from any thread; each call uses a connection of its own.
class FileManagerDbus final : public FileManager {
public:
    explicit FileManagerDbus(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    Status showItem(const std::string& path) override;

private:
    std::chrono::milliseconds timeout_;
};

// Runs `xdg-open folder` as a child process (argument vector, standard input
// from /dev/null, no inherited descriptors beyond the standard three) and
// waits for it. Its output is captured, never inherited: a failure reads
// "xdg-open: exit status N (<its last line of output>)".
Status openWithXdgOpen(const std::string& folder);

}  // namespace talvane
