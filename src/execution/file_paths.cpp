/*
 * Cleans and splits paths as plain text, and asks the system what a path names or where a program
 * lies. joinPath, dirName and absolutePath lean on cleanPath, so their results share its normal
 * form. lookPath passes bare names on to lookPathIn, which other callers can give a different
 * directory list under the same rules. Nothing is remembered between calls: the current directory
 * and PATH are read anew.
 */
#include "execution/file_paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "execution/process.h"

namespace talvane {

// Works on the text alone, so where a dropped element is a symbolic link the result may name
// another file. "/a/../../b" gives "/b", since nothing lies above the root, but "a/../../b" gives
// "../b".
std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        if (part.empty() || part == ".") {
            // skipped
        } else if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
        } else {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    if (out.empty()) return ".";
    return out;
}

std::string joinPath(std::string_view a, std::string_view b) {
    if (a.empty() && b.empty()) return "";
    if (a.empty()) return cleanPath(b);
    if (b.empty()) return cleanPath(a);
    std::string joined(a);
    joined += '/';
    joined += b;
    return cleanPath(joined);
}

std::string dirName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // The slash is kept so that "/a" gives "/"; without it the text would be empty and clean to
    // ".".
    return cleanPath(path.substr(0, slash + 1));
}

Result<std::string> absolutePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') return cleanPath(path);
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE only means the buffer is too small, so it doubles from 4096 and the call is
        // repeated.
        if (errno != ERANGE) return fail(ErrorKind::System, systemErrorText("getwd", errno));
        buffer.resize(buffer.size() * 2);
    }
    return joinPath(buffer.data(), path);
}

std::string fileExtension(std::string_view path) {
    // Scans backwards: "a.tar.gz" gives ".gz", ".profile" gives itself, and "v1.2/run" stops at
    // the slash with nothing.
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') break;
        if (c == '.') return std::string(path.substr(i - 1));
    }
    return "";
}

std::string statFailureText(const std::string& path, int err) {
    return systemErrorText("stat", path, err);
}

PathLookup lookUpPath(const std::string& path) {
    PathLookup lookup;
    // c_str() would end at the NUL and stat would look up a shorter path.
    if (path.find('\0') != std::string::npos) {
        lookup.kind = PathLookup::Kind::Failed;
        lookup.failure = statFailureText(path, EINVAL);
        return lookup;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        lookup.kind = PathLookup::Kind::Exists;
        lookup.isDirectory = S_ISDIR(info.st_mode);
        return lookup;
    }
    const int err = errno;
    // Other errors, such as ENOTDIR, count as Failed; the failure text is filled in both cases.
    if (err == ENOENT) {
        lookup.kind = PathLookup::Kind::Missing;
    } else {
        lookup.kind = PathLookup::Kind::Failed;
    }
    lookup.failure = statFailureText(path, err);
    return lookup;
}

namespace {

bool isExecutableFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    // One execute bit of any class is enough, so a match may still be refused to this user.
    return !S_ISDIR(info.st_mode) && (info.st_mode & 0111) != 0;
}

}  // namespace

std::optional<std::string> lookPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return name;
        return std::nullopt;
    }
    const char* pathVar = std::getenv("PATH");
    return lookPathIn(name, pathVar ? pathVar : "");
}

std::optional<std::string> lookPathIn(const std::string& name, std::string_view dirs) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    std::size_t pos = 0;
    // For "/bin:/usr/bin" pos goes 0, 5, 14, and 14 is past the size of 13. The first match wins.
    while (pos <= dirs.size() && !dirs.empty()) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string_view::npos) end = dirs.size();
        const std::string_view dir = dirs.substr(pos, end - pos);
        // A relative entry ("" or ".") would run whatever lies in the current
        // directory; such matches are not taken.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) return candidate;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::string notFoundInPathText(std::string_view name) {
    return fmt::format("exec: \"{}\": executable file not found in $PATH", name);
}

}  // namespace talvane
