// Path handling on arbitrary bytes: the home expansion, the lexical path
// helpers and the reveal rule (resolveEntryPath), in a small folder tree of
// its own that is also HOME, the current folder and PATH. The input is split
// at line feeds into HOME, the entry's script path, its working folder and
// two more paths for the helpers (bytes of every value allowed, NUL too).
//
// With the shell's logic built in, the same paths go to the page's resource
// handler rule (pageResourcePath) and origin test (isPageUri): a served path
// stays inside the bundle, and only our own origin counts as the page.
//
// Properties: nothing outside "~", "~/…" and "~\…" is expanded, and never
// without a home; cleaned paths are fixed points of cleaning and hold no
// empty, "." or inner ".." element; a resolved entry path is absolute,
// clean and names something that exists; a failure is one of the two texts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.h"
#include "execution/command.h"
#include "execution/file_paths.h"
#include "fuzz_checks.h"
#include "shell/page/page_paths.h"

namespace {

using talvane::fuzz::check;

std::string root;  // the tree: home, work folder and bin under it

std::vector<std::string_view> fields(std::string_view input, std::size_t count) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (out.size() + 1 < count) {
        const std::size_t nl = input.find('\n', start);
        if (nl == std::string_view::npos) break;
        out.push_back(input.substr(start, nl - start));
        start = nl + 1;
    }
    out.push_back(start <= input.size() ? input.substr(start) : std::string_view());
    while (out.size() < count) out.emplace_back();
    return out;
}

// The elements of a cleaned path: none empty or ".", ".." only leading (and
// never after the root), or the single ".".
void checkClean(const std::string& path, std::string_view from) {
    check(!path.empty(), "cleaned path is empty", from);
    check(talvane::cleanPath(path) == path, "cleaning is not a fixed point", path);
    if (path == "." || path == "/") return;
    const bool rooted = path.front() == '/';
    check(path.back() != '/', "cleaned path ends with a slash", path);
    bool leading = true;
    std::size_t start = rooted ? 1 : 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        check(!part.empty() && part != ".", "empty or '.' element in a cleaned path", path);
        if (part == "..") {
            check(!rooted && leading, "'..' after the root or after a name", path);
        } else {
            leading = false;
        }
        start = end + 1;
    }
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    // Under $TMPDIR, which the fuzz script points at its own scratch folder.
    std::string pattern = (fs::temp_directory_path() / "talvane-fuzz-paths-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    // Removed at the end of the process that made it (not of the forked
    // children that run the inputs under afl-fuzz).
    static const pid_t creator = ::getpid();
    std::atexit([] {
        std::error_code ignored;
        if (::getpid() == creator) std::filesystem::remove_all(root, ignored);
    });
    fs::create_directories(root + "/home/scripts");
    fs::create_directories(root + "/work/a/b");
    fs::create_directories(root + "/bin");
    std::ofstream(root + "/work/a/b/run.sh") << "#!/bin/sh\n";
    std::ofstream(root + "/home/scripts/job.py") << "print(1)\n";
    std::ofstream(root + "/bin/tool") << "#!/bin/sh\n";
    ::chmod((root + "/bin/tool").c_str(), 0755);
    fs::create_symlink(root + "/work/a", root + "/work/link");
    fs::create_symlink("loop", root + "/work/loop");
    if (::chdir((root + "/work").c_str()) != 0) std::abort();
    ::setenv("PATH", (root + "/bin:relative/bin::/nonexistent").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fields(std::string_view(reinterpret_cast<const char*>(data), size), 5);
    const std::string home(parts[0]);
    // HOME cannot hold a NUL byte; the rest of the value is kept.
    const std::string homeValue = home.substr(0, home.find('\0'));
    ::setenv("HOME", homeValue.c_str(), 1);

    // Home expansion.
    for (const std::string_view path : {parts[1], parts[2], parts[3]}) {
        const std::string expanded = talvane::expandHome(path);
        const bool tilde = path == "~" || path.starts_with("~/") || path.starts_with("~\\");
        if (!tilde || homeValue.empty()) {
            check(expanded == path, "expanded without a tilde or a home", path);
        } else if (path == "~") {
            check(expanded == homeValue, "'~' is not the home", expanded);
        } else {
            check(expanded == talvane::joinPath(homeValue, path.substr(2)),
                  "'~/…' is not the home joined with the rest", expanded);
            checkClean(expanded, path);
        }
    }

    // Lexical helpers.
    for (const std::string_view path : {parts[3], parts[4]}) {
        checkClean(talvane::cleanPath(path), path);
        checkClean(talvane::dirName(path), path);
        const std::string extension = talvane::fileExtension(path);
        check(extension.empty() || (extension.front() == '.' && path.ends_with(extension) &&
                                    extension.find('/') == std::string::npos),
              "extension is not a '.' suffix of the last element", extension);
    }
    const std::string joined = talvane::joinPath(parts[3], parts[4]);
    if (parts[3].empty() && parts[4].empty()) {
        check(joined.empty(), "joining two empty paths is not empty");
    } else {
        checkClean(joined, parts[3]);
    }
    if (auto absolute = talvane::absolutePath(parts[4])) {
        check(absolute->front() == '/', "absolute path is relative", *absolute);
        checkClean(*absolute, parts[4]);
    }

    for (const std::string_view request : {parts[3], parts[4]}) {
        if (const auto file = talvane::pageResourcePath(request)) {
            check(!file->empty() && file->front() != '/', "bundle path is not relative", *file);
            check(file->find('\\') == std::string::npos && file->find('\0') == std::string::npos,
                  "bundle path holds a back slash or NUL", *file);
            std::size_t start = 0;
            while (start <= file->size()) {
                std::size_t end = file->find('/', start);
                if (end == std::string::npos) end = file->size();
                const std::string_view segment(file->data() + start, end - start);
                check(!segment.empty() && segment != "." && segment != "..",
                      "bundle path leaves the bundle", *file);
                start = end + 1;
            }
        }
        if (talvane::isPageUri(request)) {
            const std::string_view origin = talvane::kPageOrigin;
            check(request.starts_with(origin) &&
                      (request.size() == origin.size() ||
                       std::string_view("/?#").find(request[origin.size()]) !=
                           std::string_view::npos),
                  "another origin taken for the page", request);
        }
    }

    // The reveal rule.
    talvane::Entry entry;
    entry.scriptPath = std::string(parts[1]);
    entry.workingDirectory = std::string(parts[2]);
    const auto resolved = talvane::resolveEntryPath(entry);
    if (resolved) {
        check(resolved->front() == '/', "resolved path is relative", *resolved);
        checkClean(*resolved, entry.scriptPath);
        check(resolved->find('\0') == std::string::npos, "resolved path holds NUL", *resolved);
        check(exists(*resolved), "resolved path does not exist", *resolved);
    } else {
        const std::string& text = resolved.error().message;
        check(text == "脚本路径为空" || text == "脚本路径不是可定位的本地文件",
              "unexpected failure text", text);
    }
    return 0;
}
