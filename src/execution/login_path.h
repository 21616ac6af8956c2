#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

struct PreparedCommand;

inline constexpr std::string_view kLoginPathStartMarker = "__TALVANE_PATH_START__";
inline constexpr std::string_view kLoginPathEndMarker = "__TALVANE_PATH_END__";

// How long the login shell may take before its answer counts as not found.
inline constexpr std::chrono::milliseconds kLoginShellTimeout{10'000};
// How much the login shell may print before its answer counts as not found
// (a PATH is short; start-up files may greet at length).
inline constexpr std::size_t kLoginShellOutputLimit = 256 * 1024;

// Gives the command this process's environment with PATH set to the user's
// login-shell PATH. The value is looked up once, on the first call (callers
// arriving meanwhile wait), from $SHELL (or /bin/zsh when it is empty). When
// it was not found the command keeps this process's environment.
void applyUserShellEnvironment(PreparedCommand& command);

// Runs `shell -l -i -c <print PATH between markers>` in a new session with
// the given environment and answers the PATH it printed, or empty text when
// the shell is unusable, fails, prints no markers or does not exit within
// the timeout, or prints more than kLoginShellOutputLimit bytes (in both
// cases its whole process group is killed).
std::string queryUserShellPath(const std::string& shell,
                               const std::vector<std::string>& environment,
                               std::chrono::milliseconds timeout = kLoginShellTimeout);

// A copy of the list with name=value in the place of the first name=…
// entry (later ones dropped), or appended when there is none.
std::vector<std::string> environmentWithValue(const std::vector<std::string>& environment,
                                              std::string_view name, std::string_view value);

// Finds the program a bare name runs: in this process's PATH first, then in
// the login shell's PATH (asked for on first use), then in the system's
// default path. A name with a slash is only checked as a file.
std::optional<std::string> findProgram(const std::string& name);

// The system's default search path (confstr _CS_PATH), e.g. "/bin:/usr/bin".
std::string systemDefaultPath();

// The cached login-shell PATH (filled on first use).
std::string userShellPath();

// Forgets the cached value so that the next run asks the shell again. For
// tests only: not safe while runs are being prepared.
void resetUserShellPathCacheForTesting();

}  // namespace talvane
