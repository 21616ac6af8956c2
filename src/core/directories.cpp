#include "core/directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "core/system_error.h"
#include "core/texts.h"

namespace talvane {

Status makeDirectories(const std::string& dir, mode_t mode) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ok();
        return fail(pathError("mkdir", dir, ENOTDIR));
    }
    std::string_view view(dir);
    while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
    // "a/b//" is trimmed to "a/b", whose parent is "a". A slash at position 0 means the parent is
    // the root, which needs no making.
    const auto slash = view.rfind('/');
    if (slash != std::string_view::npos && slash > 0) {
        if (auto parent = makeDirectories(std::string(view.substr(0, slash)), mode); !parent) {
            return parent;
        }
    }
    if (::mkdir(dir.c_str(), mode) != 0) {
        // Saved because the stat below may overwrite errno.
        const int error = errno;
        // Lost a race with another creator, or the folder exists now.
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
        return fail(pathError("mkdir", dir, error));
    }
    return ok();
}

Result<std::string> userConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0') {
        if (xdg[0] != '/') return fail(ErrorKind::System, texts::kXdgConfigHomeRelative);
        return std::string(xdg);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return fail(ErrorKind::System, texts::kNoConfigHome);
    }
    return std::string(home) + "/.config";
}

bool isUserDataFolder(const std::string& dataDir) {
    auto config = userConfigDir();
    if (!config) return false;
    struct stat given {};
    struct stat user {};
    return ::stat(dataDir.c_str(), &given) == 0 &&
           ::stat((*config + "/Talvane").c_str(), &user) == 0 && given.st_dev == user.st_dev &&
           given.st_ino == user.st_ino;
}

}  // namespace talvane
