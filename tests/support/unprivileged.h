#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

// What tests need to run a part of themselves without root's privileges, so
// that file modes count when the suite runs as root.
namespace talvane::testing {

// The account unprivileged parts run under: "nobody".
struct Account {
    uid_t uid;
    gid_t gid;
};
Account unprivilegedAccount();

// Opens `dir` to every user (mode 0755). Fails the current test when a
// folder above it is closed to other users, since the unprivileged account
// could not reach anything in it then (set TMPDIR to an open folder).
void openToEveryone(const std::filesystem::path& dir);

// A copy of `program` as `dir`/<its name>, runnable by every user: the
// build's own folder may lie where another user cannot enter.
std::filesystem::path copyProgramInto(const std::filesystem::path& program,
                                      const std::filesystem::path& dir);

// Runs `body` under the unprivileged account and answers what it returned.
// As root it runs in a forked child that switches to that account first (the
// calling process must have no other threads); otherwise it runs here. A
// child that could not switch or did not finish fails the current test.
std::string runUnprivileged(const std::function<std::string()>& body);

}  // namespace talvane::testing
