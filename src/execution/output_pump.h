#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "execution/process.h"

namespace talvane {

// Largest chunk read from a child's pipe at once: as large as the pipe
// (process.cpp asks for 256 KiB), so a child that writes fast is read, and
// its output sent as events, in as few pieces as it can be.
inline constexpr std::size_t kReadChunkSize = 256 * 1024;

struct PumpLimits {
    // How long the streams may stay open once the child has exited (and,
    // with followProcessGroup, its process group has no live member left): a
    // descendant that left the group can hold them forever.
    std::chrono::milliseconds drainGrace{2000};
    // Go on after the child's exit for as long as another member of its
    // process group lives (background jobs of a script): their output still
    // belongs to the child's.
    bool followProcessGroup = false;
    // Absolute time limit for the child to exit; none: wait as long as it runs.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct PumpOutcome {
    // The child's exit, not yet reaped; none when the deadline came first.
    std::optional<ExitReport> exit;
    // True when the streams were given up after the grace period.
    bool streamsAbandoned = false;
    // The streams given up, still open: closing them kills a writer that is
    // still there at its next write (SIGPIPE). Drop them, or hand them to an
    // OutputDrainer.
    std::vector<UniqueFd> openStreams;
};

using ChunkSink = std::function<void(std::string_view chunk)>;

// Reads the child's output pipes on the calling thread, handing every chunk
// (of one byte or more, at most kReadChunkSize) to the sink of its stream, in
// the order read, until the child has exited and both streams have reached
// their end (with followProcessGroup: and no member of its group lives), or
// until drainGrace after that, or until the deadline. Streams that reached
// their end are closed; streams given up are in the outcome. Sinks may be
// empty (bytes dropped).
PumpOutcome pumpChildOutput(ChildProcess& child, const ChunkSink& onStdout,
                            const ChunkSink& onStderr, const PumpLimits& limits);

}  // namespace talvane
