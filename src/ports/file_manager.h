#pragma once

#include <string>

#include "core/result.h"

namespace talvane {

// Shows one file or folder selected in the desktop's file manager.
class FileManager {
public:
    virtual ~FileManager() = default;
    virtual Status showItem(const std::string& path) = 0;
};

}  // namespace talvane
