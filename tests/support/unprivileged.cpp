/*
 * Lets a test run part of its work without root's rights, so that permission checks really apply.
 * The program and folder are first made reachable for other users; the work then runs in a forked
 * child that gives up root and sends its string back through a pipe. Without root there is nothing
 * to give up and the work runs in place.
 */
#include "support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace talvane::testing {

Account unprivilegedAccount() {
    if (const passwd* entry = ::getpwnam("nobody")) return {entry->pw_uid, entry->pw_gid};
    return {65534, 65534};
}

void openToEveryone(const std::filesystem::path& dir) {
    EXPECT_EQ(::chmod(dir.c_str(), 0755), 0) << dir;
    for (auto folder = dir.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0) {
            ADD_FAILURE() << folder << " is closed to other users, so an unprivileged process "
                          << "cannot reach " << dir << "; set TMPDIR to a folder every user may "
                          << "enter";
        }
        // The parent of "/" is "/" itself, so an absolute path would loop here without end.
        if (folder == folder.root_path()) break;
    }
}

std::filesystem::path copyProgramInto(const std::filesystem::path& program,
                                      const std::filesystem::path& dir) {
    const auto copy = dir / program.filename();
    std::error_code error;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                               error);
    EXPECT_FALSE(error) << "cannot copy " << program << ": " << error.message();
    EXPECT_EQ(::chmod(copy.c_str(), 0755), 0) << copy;
    return copy;
}

std::string runUnprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    const Account account = unprivilegedAccount();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << errno;
        return "";
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << errno;
        ::close(pipe[0]);
        ::close(pipe[1]);
        return "";
    }
    if (pid == 0) {
        ::close(pipe[0]);
        // The order matters: groups and gid go first because, once setuid has given up root, the
        // process may no longer change them. The last check makes sure that root is really gone.
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 ||
            ::setuid(account.uid) != 0 || ::geteuid() == 0) {
            ::_exit(126);
        }
        // In the child, body works on a copy of the memory, so only its returned string reaches
        // the caller; variables it changes do not.
        const std::string answer = body();
        std::size_t written = 0;
        while (written < answer.size()) {
            const ssize_t n = ::write(pipe[1], answer.data() + written, answer.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(125);
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string answer;
    char buffer[4096];
    // Reads to the end before waiting for the child: an answer larger than the pipe's capacity
    // would otherwise block the child in write while the parent waits for its exit. The end
    // arrives only because the parent has closed its own write end.
    for (;;) {
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the unprivileged child ended with wait status " << status
        << (WIFEXITED(status) && WEXITSTATUS(status) == 126 ? " (it could not switch to nobody)"
                                                            : "");
    return answer;
}

}  // namespace talvane::testing
