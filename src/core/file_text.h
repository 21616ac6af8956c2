#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "core/unique_fd.h"

namespace talvane {

// Whole files of the user's choosing (catalogue documents, copies of the
// database), read at once and written so that nobody sees half of one.

// The file's whole content. Fails with "<op> <path>: <reason>" (NotFound
// when it is missing).
Result<std::string> readFileText(const std::string& path);

// A file just created, empty, beside path: its name is path, ".tmp-" and a
// suffix no other file had (O_EXCL), its mode 0666 less the umask. It is
// removed when the object goes away unless keep() was called.
class TempFile {
public:
    static Result<TempFile> createBeside(const std::string& path);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::string& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // Writes all of text; fails with "write <path>: <reason>".
    Status write(std::string_view text);
    // fsync, then close the descriptor; fails with "fsync <path>: <reason>".
    Status syncAndClose();
    // Gives the file the name target in place of whatever had it (rename).
    Status replace(const std::string& target);
    // Gives the file the name target only when no file has it: fails
    // (Invalid) with EEXIST's text when one has, and the file stays.
    Status publishNew(const std::string& target);

private:
    TempFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::string path_;  // "" once it has its final name
    UniqueFd fd_;
};

// Writes text into a new file beside path, then renames it over path: path
// holds its old content or the new one, never a part of either.
Status replaceFileText(const std::string& path, std::string_view text);

}  // namespace talvane
