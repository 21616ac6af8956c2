#include "core/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include <fmt/format.h>

#include "core/system_error.h"

namespace talvane {

namespace {

// The folder a path's file lies in, for fsync after a rename ("." for a
// bare name).
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes a rename in the folder durable; a folder that cannot be opened or
// synced (some file systems) does not fail the write, which is complete.
void syncFolder(const std::string& path) {
    const UniqueFd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) (void)::fsync(folder.get());
}

}  // namespace

Result<std::string> readFileText(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(pathError("open", path, errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(pathError("read", path, errno));
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

Result<TempFile> TempFile::createBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name =
            fmt::format("{}.tmp-{}-{}-{:x}", path, ::getpid(), counter++, random() & 0xffffffU);
        UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd) return TempFile(std::move(name), std::move(fd));
        if (errno != EEXIST) return fail(pathError("create", name, errno));
    }
    return fail(pathError("create", path + ".tmp-*", EEXIST));
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)) {
    other.path_.clear();
}

TempFile::~TempFile() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
}

Status TempFile::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd_.get(), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(pathError("write", path_, errno));
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

Status TempFile::syncAndClose() {
    if (fd_ && ::fsync(fd_.get()) != 0) return fail(pathError("fsync", path_, errno));
    fd_.reset();
    return ok();
}

Status TempFile::replace(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        return fail(pathError("rename", target, errno));
    }
    path_.clear();
    syncFolder(target);
    return ok();
}

Status TempFile::publishNew(const std::string& target) {
    // The check and the naming are one step: a rename that refuses to
    // replace, or where the file system has none, a hard link. Both fail
    // with EEXIST when target exists, whatever it is (a dangling symbolic
    // link included).
    int error = 0;
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL || error == ENOSYS) {
            error = ::link(path_.c_str(), target.c_str()) == 0 ? 0 : errno;
            if (error == 0) ::unlink(path_.c_str());
        }
    }
    if (error == EEXIST) return fail(ErrorKind::Invalid, systemErrorText("rename", target, error));
    if (error != 0) return fail(pathError("rename", target, error));
    path_.clear();
    syncFolder(target);
    return ok();
}

Status replaceFileText(const std::string& path, std::string_view text) {
    auto file = TempFile::createBeside(path);
    if (!file) return fail(file.error());
    if (auto written = file->write(text); !written) return written;
    if (auto synced = file->syncAndClose(); !synced) return synced;
    return file->replace(path);
}

}  // namespace talvane
