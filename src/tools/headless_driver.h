#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "core/call_threads.h"
#include "core/texts.h"
#include "ports/event_sink.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"

namespace talvane {

// Writes whole lines to a file descriptor; safe from many threads.
class LineWriter {
public:
    explicit LineWriter(int fd) : fd_(fd) {}
    // Writes the parts one after another and a line feed, as one line.
    void writeLine(std::initializer_list<std::string_view> parts);
    void writeLine(std::string_view line) { writeLine({line}); }

private:
    std::mutex mutex_;  // keeps lines whole and in one piece
    int fd_;
};

// Event lines: {"event": name, "data": ...}, the data encoded as the window
// encodes it for the page (execution/event_json.h).
class LineEventSink : public EventSink {
public:
    explicit LineEventSink(LineWriter& out) : out_(out) {}
    void executionLog(const ExecutionEvent& event) override;
    void openLog(std::int64_t entryId) override;

private:
    LineWriter& out_;
};

// Longest input line served; a longer one is answered with kLineTooLong.
inline constexpr std::size_t kMaxCallLineBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kLineTooLong = texts::kRequestTooLong;

// Serves JSON-line calls from a reader against one service: one thread per
// call, started in the order the lines arrive (a call starts once the one
// before it has answered, or, for a run, once the run has started), answers
// in completion order.
class HeadlessDriver {
public:
    // With stopFd >= 0, waiting for a call to start its work ends when stopFd
    // becomes readable.
    HeadlessDriver(LauncherService& service, LineWriter& out, int stopFd = -1);
    ~HeadlessDriver();
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    // Handles one input line (without its line feed): starts its call and
    // returns once the call has answered or released its caller (a run that
    // started). Answers false when stopFd became readable meanwhile.
    bool handleLine(const std::string& line);
    // A line longer than kMaxCallLineBytes, of which these are the first
    // bytes: answered with kLineTooLong (and its id, when it can be read).
    void handleTooLongLine(std::string_view prefix);

    // End of input: stops every run, waits for every pending call's answer.
    void finish();

private:
    LauncherService& service_;
    Dispatcher dispatcher_;
    LineWriter& out_;
    const int stopFd_;
    CallThreads calls_;
};

// The driver's main: start-up as the application's, serve stdin until its
// end (or until stopFd, when given, becomes readable), clean up. Returns the
// process exit status.
int runHeadless(int inFd, int outFd, int stopFd = -1);

}  // namespace talvane
