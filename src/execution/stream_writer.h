#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "execution/execution_events.h"
#include "execution/run_table.h"
#include "execution/tail_buffer.h"

namespace talvane {

// Sits between one output stream of a background run and the run's tail
// buffer, its live output and the event sink.
class ExecutionStreamWriter {
public:
    // stream: "stdout" or "stderr". The buffer and the live output are shared
    // with the run's other writer and must outlive this one; emit may be
    // empty, live null (then events carry no position). Both writers of a
    // run are called from one thread, so that its events go out in the order
    // of their positions.
    ExecutionStreamWriter(std::int64_t entryId, std::string entryName, std::string stream,
                          TailBuffer& output, ExecutionEventEmitter emit,
                          LiveOutput* live = nullptr);

    // Keeps the chunk in the tail buffer and emits one output event carrying
    // it (none for an empty chunk). A character split by the read is held
    // back (at most 3 bytes) and goes out with the next chunk, so neither the
    // event nor the buffer ever sees half a character. Answers the chunk's
    // length; never fails.
    std::size_t write(std::string_view chunk);

    // At the stream's end: hands over the bytes still held back (they stay
    // an incomplete character, which the event's encoding shows as U+FFFD).
    void flush();

private:
    // Keeps a piece of text and emits its output event.
    void deliver(std::string_view text);

    std::int64_t entryId_;
    std::string entryName_;
    std::string stream_;
    TailBuffer& output_;
    ExecutionEventEmitter emit_;
    LiveOutput* live_;
    std::string held_;  // the start of a character whose end is still to come
};

}  // namespace talvane
