#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "execution/process.h"

namespace talvane {

// Largest chunk read from a child's pipe at once.
inline constexpr std::size_t kReadChunkSize = 64 * 1024;

struct PumpLimits {
    // How long the streams may stay open after the child itself has exited
    // (a descendant that left the process group can hold them forever).
    std::chrono::milliseconds drainGrace{2000};
    // Absolute time limit for the child to exit; none: wait as long as it runs.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct PumpOutcome {
    // The child's exit, not yet reaped; none when the deadline came first.
    std::optional<ExitReport> exit;
    // True when the streams were given up after the grace period.
    bool streamsAbandoned = false;
};

using ChunkSink = std::function<void(std::string_view chunk)>;

// Reads the child's output pipes on the calling thread, handing every chunk
// (of one byte or more, at most kReadChunkSize) to the sink of its stream, in
// the order read, until the child has exited and both streams have reached
// their end, or until drainGrace after the exit, or until the deadline. The
// pipes are closed when the pump returns. Sinks may be empty (bytes dropped).
PumpOutcome pumpChildOutput(ChildProcess& child, const ChunkSink& onStdout,
                            const ChunkSink& onStderr, const PumpLimits& limits);

}  // namespace talvane
