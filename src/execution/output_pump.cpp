#include "execution/output_pump.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace talvane {

namespace {

using Clock = std::chrono::steady_clock;

// How often the exit is checked when the system gives no pidfd.
constexpr std::chrono::milliseconds kExitPollInterval{50};
// How often a group that outlives its leader is looked at for live members.
constexpr std::chrono::milliseconds kGroupPollInterval{100};

int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
}

// Reads one chunk; answers false at the end of the stream (or on a read
// error, which ends the stream too).
bool readChunk(UniqueFd& fd, std::vector<char>& buffer, const ChunkSink& sink) {
    ssize_t n = 0;
    do {
        n = ::read(fd.get(), buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        fd.reset();
        return false;
    }
    if (sink) sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    return true;
}

}  // namespace

PumpOutcome pumpChildOutput(ChildProcess& child, const ChunkSink& onStdout,
                            const ChunkSink& onStderr, const PumpLimits& limits) {
    PumpOutcome outcome;
    std::vector<char> buffer(kReadChunkSize);
    // Set once the child has exited and no member of its group lives.
    bool groupDone = false;
    Clock::time_point nextGroupCheck;
    std::optional<Clock::time_point> drainUntil;
    // Called after the exit: has the last member of the group gone? Looked
    // up at most every kGroupPollInterval (it reads the process table).
    const auto checkGroup = [&] {
        if (groupDone) return;
        const auto now = Clock::now();
        if (limits.followProcessGroup) {
            if (now < nextGroupCheck) return;
            nextGroupCheck = now + kGroupPollInterval;
            if (processGroupHasLiveMembers(child.pid())) return;
        }
        groupDone = true;
        drainUntil = now + limits.drainGrace;
    };
    outcome.exit = child.pollExit();
    if (outcome.exit) checkGroup();

    while (true) {
        const bool streamsOpen = child.stdoutPipe() || child.stderrPipe();
        if (groupDone && !streamsOpen) break;

        // At most three: the two streams and the exit.
        std::array<pollfd, 3> fds{};
        std::size_t count = 0;
        int outIndex = -1;
        int errIndex = -1;
        int exitIndex = -1;
        if (child.stdoutPipe()) {
            outIndex = static_cast<int>(count);
            fds[count++] = {child.stdoutPipe().get(), POLLIN, 0};
        }
        if (child.stderrPipe()) {
            errIndex = static_cast<int>(count);
            fds[count++] = {child.stderrPipe().get(), POLLIN, 0};
        }
        if (!outcome.exit && child.exitFd() >= 0) {
            exitIndex = static_cast<int>(count);
            fds[count++] = {child.exitFd(), POLLIN, 0};
        }

        int timeout = -1;
        if (drainUntil) {
            timeout = millisecondsUntil(*drainUntil);
        } else if (outcome.exit) {
            timeout = millisecondsUntil(nextGroupCheck);
        } else if (child.exitFd() < 0) {
            timeout = static_cast<int>(kExitPollInterval.count());
        }
        if (limits.deadline && !outcome.exit) {
            const int left = millisecondsUntil(*limits.deadline);
            if (timeout < 0 || left < timeout) timeout = left;
        }

        const int ready = ::poll(fds.data(), count, timeout);
        if (ready < 0 && errno != EINTR) {
            // Cannot wait on the descriptors any more: give the streams up.
            child.stdoutPipe().reset();
            child.stderrPipe().reset();
            outcome.streamsAbandoned = true;
            if (!outcome.exit) outcome.exit = child.wait();
            break;
        }
        if (ready > 0) {
            if (outIndex >= 0 && fds[outIndex].revents != 0) {
                readChunk(child.stdoutPipe(), buffer, onStdout);
            }
            if (errIndex >= 0 && fds[errIndex].revents != 0) {
                readChunk(child.stderrPipe(), buffer, onStderr);
            }
        }
        if (!outcome.exit && (exitIndex < 0 || (ready > 0 && fds[exitIndex].revents != 0))) {
            outcome.exit = child.pollExit();
        }
        if (outcome.exit) checkGroup();
        if (drainUntil && Clock::now() >= *drainUntil) {
            // The child and its group are gone but something else keeps a
            // stream open (and may even go on writing): stop here.
            for (UniqueFd* pipe : {&child.stdoutPipe(), &child.stderrPipe()}) {
                if (*pipe) outcome.openStreams.push_back(std::move(*pipe));
            }
            outcome.streamsAbandoned = !outcome.openStreams.empty();
            break;
        }
        if (!outcome.exit && limits.deadline && Clock::now() >= *limits.deadline) break;
    }
    child.stdoutPipe().reset();
    child.stderrPipe().reset();
    return outcome;
}

}  // namespace talvane
