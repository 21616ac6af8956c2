#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "core/call_threads.h"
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

// Event lines: {"event": name, "data": ...}.
class LineEventSink : public EventSink {
public:
    explicit LineEventSink(LineWriter& out) : out_(out) {}
    void emit(const std::string& name, std::string dataJson) override;

private:
    LineWriter& out_;
};

// Serves JSON-line calls from a reader against one service: one thread per
// call, answers in completion order.
class HeadlessDriver {
public:
    HeadlessDriver(LauncherService& service, LineWriter& out);
    ~HeadlessDriver();
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    // Handles one input line (without its line feed). Returns at once.
    void handleLine(const std::string& line);

    // End of input: stops every run, waits for every pending call's answer.
    void finish();

private:
    LauncherService& service_;
    Dispatcher dispatcher_;
    LineWriter& out_;
    CallThreads calls_;
};

// The driver's main: start-up as the application's, serve stdin until its
// end (or until stopFd, when given, becomes readable), clean up. Returns the
// process exit status.
int runHeadless(int inFd, int outFd, int stopFd = -1);

}  // namespace talvane
