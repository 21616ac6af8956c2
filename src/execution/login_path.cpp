#include "execution/login_path.h"

#include <unistd.h>

#include <csignal>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "core/text.h"
#include "execution/command.h"
#include "execution/file_paths.h"
#include "execution/output_pump.h"
#include "execution/process.h"

namespace talvane {

namespace {

// The cache. `state` and `cachedPath` are guarded by cacheMutex while the
// value is being found; the one caller that finds it runs the shell without
// the lock held, and later arrivals wait on `filledChanged`. Once `filled` is
// set (release), cachedPath is only read, without locking.
enum class CacheState { Empty, Filling, Filled };
std::mutex cacheMutex;
std::condition_variable filledChanged;
CacheState state = CacheState::Empty;
std::atomic<bool> filled{false};
std::string cachedPath;

const std::string& cachedUserShellPath() {
    if (filled.load(std::memory_order_acquire)) return cachedPath;
    std::unique_lock lock(cacheMutex);
    if (state == CacheState::Empty) {
        state = CacheState::Filling;
        lock.unlock();
        // Whatever happens while asking, the cache ends filled (with nothing
        // when the shell failed), so that no later run waits for it.
        std::string path;
        try {
            const char* shellVar = std::getenv("SHELL");
            std::string shell = shellVar ? shellVar : "";
            if (shell.empty()) shell = "/bin/zsh";
            path = queryUserShellPath(shell, currentEnvironment());
        } catch (const std::exception&) {
            path.clear();
        }
        lock.lock();
        cachedPath = std::move(path);
        state = CacheState::Filled;
        filled.store(true, std::memory_order_release);
        filledChanged.notify_all();
    } else {
        filledChanged.wait(lock, [] { return state == CacheState::Filled; });
    }
    return cachedPath;
}

}  // namespace

std::vector<std::string> environmentWithValue(const std::vector<std::string>& environment,
                                              std::string_view name, std::string_view value) {
    const std::string prefix = std::string(name) + "=";
    std::vector<std::string> out;
    out.reserve(environment.size() + 1);
    bool replaced = false;
    for (const std::string& item : environment) {
        if (item.starts_with(prefix)) {
            if (replaced) continue;
            out.push_back(prefix + std::string(value));
            replaced = true;
        } else {
            out.push_back(item);
        }
    }
    if (!replaced) out.push_back(prefix + std::string(value));
    return out;
}

std::string queryUserShellPath(const std::string& shell,
                               const std::vector<std::string>& environment,
                               std::chrono::milliseconds timeout) {
    if (shell.empty() || shell.front() != '/') return "";
    const PathLookup lookup = lookUpPath(shell);
    if (lookup.kind != PathLookup::Kind::Exists || lookup.isDirectory) return "";

    SpawnOptions options;
    options.program = shell;
    options.argv = {
        shell, "-l", "-i", "-c",
        fmt::format("printf '{}%s{}' \"$PATH\"", kLoginPathStartMarker, kLoginPathEndMarker)};
    options.environment = environment;
    // An interactive shell in a new process group of a program that has a
    // controlling terminal stops itself waiting for that terminal; in a new
    // session it has none.
    options.newSession = true;
    options.stderrMode = ChildOutput::Null;
    auto child = ChildProcess::spawn(options);
    if (!child) return "";

    // A shell that prints without end is ended once it passed the limit;
    // what it printed counts as no answer.
    std::string output;
    bool overflowed = false;
    const pid_t group = child->pid();
    PumpLimits limits;
    limits.drainGrace = std::chrono::milliseconds(500);
    limits.deadline = std::chrono::steady_clock::now() + timeout;
    const PumpOutcome outcome = pumpChildOutput(
        *child,
        [&](std::string_view chunk) {
            if (overflowed) return;
            if (output.size() + chunk.size() > kLoginShellOutputLimit) {
                overflowed = true;
                output.clear();
                output.shrink_to_fit();
                (void)signalProcessGroup(group, SIGKILL);
                return;
            }
            output.append(chunk);
        },
        {}, limits);
    if (overflowed) {
        (void)signalProcessGroup(group, SIGKILL);
        child->wait();
        return "";
    }
    if (!outcome.exit) {
        // Interactive shells ignore SIGTERM; a start-up file may have started
        // more processes in the session's group.
        (void)signalProcessGroup(child->pid(), SIGKILL);
        child->wait();
        return "";
    }
    if (!child->wait().success()) return "";

    const std::size_t start = output.rfind(kLoginPathStartMarker);
    if (start == std::string::npos) return "";
    const std::size_t valueStart = start + kLoginPathStartMarker.size();
    const std::size_t end = output.find(kLoginPathEndMarker, valueStart);
    if (end == std::string::npos) return "";
    return std::string(trimSpace(std::string_view(output).substr(valueStart, end - valueStart)));
}

void applyUserShellEnvironment(PreparedCommand& command) {
    const std::string& path = cachedUserShellPath();
    if (path.empty()) return;
    command.environment = environmentWithValue(currentEnvironment(), "PATH", path);
}

std::optional<std::string> findProgram(const std::string& name) {
    if (auto found = lookPath(name)) return found;
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    if (auto found = lookPathIn(name, cachedUserShellPath())) return found;
    return lookPathIn(name, systemDefaultPath());
}

std::string systemDefaultPath() {
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "";
    std::string value(size, '\0');
    (void)::confstr(_CS_PATH, value.data(), value.size());
    value.resize(size - 1);  // the terminating NUL
    return value;
}

std::string userShellPath() {
    return cachedUserShellPath();
}

void resetUserShellPathCacheForTesting() {
    std::unique_lock lock(cacheMutex);
    filledChanged.wait(lock, [] { return state != CacheState::Filling; });
    cachedPath.clear();
    state = CacheState::Empty;
    filled.store(false, std::memory_order_release);
}

}  // namespace talvane
