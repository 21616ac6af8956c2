/*
 * Gives tests a scratch folder and a temporary change to an environment variable, each set up in a
 * constructor and undone in the destructor. A local object is therefore enough, even when an
 * assertion leaves the test early. Guards over the same variable must end in reverse order, since
 * each puts back the value it found.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace talvane::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvane-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so a test that removed permissions
    // does not leave its folder behind.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content,
                                     unsigned mode) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    {
        // The block closes the stream, so the content is on file before the mode changes.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    }
    if (mode != 0) ::chmod(file.c_str(), mode);
    return file;
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        // A variable set to an empty value counts as present and is restored empty, not removed.
        had_ = true;
        old_ = old;
    }
    if (value) {
        ::setenv(name_.c_str(), value, 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace talvane::testing
