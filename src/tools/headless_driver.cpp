#include "tools/headless_driver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/database.h"
#include "core/call_release.h"
#include "core/directories.h"
#include "core/json_text.h"
#include "core/line_reader.h"
#include "core/log.h"
#include "core/text.h"
#include "core/texts.h"
#include "core/unique_fd.h"
#include "execution/event_json.h"
#include "execution/file_paths.h"
#include "service/bridge_names.h"
#include "service/json_codec.h"
#include "shell/dbus/file_manager_dbus.h"
#include "shell/dbus/secret_store_libsecret.h"
#include "shell/systemd/systemd_timers.h"

namespace talvane {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

void LineWriter::writeLine(std::initializer_list<std::string_view> parts) {
    // Written straight from the parts: an output event's data is a whole read
    // of a child's output, too large to copy again for every line.
    std::vector<iovec> pending;
    pending.reserve(parts.size() + 1);
    for (const std::string_view part : parts) {
        if (!part.empty()) pending.push_back({const_cast<char*>(part.data()), part.size()});
    }
    pending.push_back({const_cast<char*>("\n"), 1});
    std::lock_guard lock(mutex_);
    std::size_t first = 0;
    while (first < pending.size()) {
        const ssize_t n =
            ::writev(fd_, pending.data() + first, static_cast<int>(pending.size() - first));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the reader went away; answers are dropped
        auto written = static_cast<std::size_t>(n);
        while (first < pending.size() && written >= pending[first].iov_len) {
            written -= pending[first].iov_len;
            ++first;
        }
        if (written > 0) {
            pending[first].iov_base = static_cast<char*>(pending[first].iov_base) + written;
            pending[first].iov_len -= written;
        }
    }
}

namespace {

// `{"event":<name>,"data":`: an event line starts with it.
std::string eventLineHead(std::string_view name) {
    std::string head = "{\"event\":";
    appendJsonString(head, name);
    head += ",\"data\":";
    return head;
}

}  // namespace

void LineEventSink::executionLog(const ExecutionEvent& event) {
    static const std::string head = eventLineHead(kExecutionLogEvent);
    out_.writeLine({head, encodeEventJson(event), "}"});
}

void LineEventSink::openLog(std::int64_t entryId) {
    static const std::string head = eventLineHead(kExecutionOpenLogEvent);
    out_.writeLine({head, encodeOpenLogJson(entryId), "}"});
}

HeadlessDriver::HeadlessDriver(LauncherService& service, LineWriter& out, int stopFd)
    : service_(service), dispatcher_(service), out_(out), stopFd_(stopFd) {}

HeadlessDriver::~HeadlessDriver() {
    finish();
}

namespace {

// Collects the top-level "id" of a call while the parser reads it; what was
// read before a syntax error still counts.
class CallIdReader final : public nlohmann::json_sax<json> {
public:
    json id;  // null until a scalar id was read

    bool null() override { return take(json()); }
    bool boolean(bool value) override { return take(json(value)); }
    bool number_integer(number_integer_t value) override { return take(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return take(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return take(json(value)); }
    bool string(string_t& value) override { return take(json(value)); }
    bool binary(binary_t&) override { return take(json()); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        idNext_ = depth_ == 1 && name == "id";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool take(json value) {
        if (idNext_ && depth_ == 1) id = std::move(value);
        idNext_ = false;
        return true;
    }
    bool open() {
        idNext_ = false;  // an object or array id is no id
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool idNext_ = false;
};

json readableCallId(const std::string& text) {
    CallIdReader reader;
    (void)json::sax_parse(text, &reader, json::input_format_t::json, false);
    return reader.id;
}

// Writes one answer line. A result (a whole catalogue, say) is written from
// where it is, not copied into the line first.
void writeAnswer(LineWriter& out, const json& id, const Result<std::string>& result) {
    std::string head = "{\"id\":";
    head += id.dump(-1, ' ', false, json::error_handler_t::replace);
    if (result) {
        head += ",\"result\":";
        out.writeLine({head, *result, "}"});
        return;
    }
    head += ',';
    head += bridge::errorAnswerMembers(result.error());
    out.writeLine({head, "}"});
}

// Opens once when a call has answered or released its caller; the reader
// waits on its descriptor together with the stop descriptor.
class StartGate {
public:
    StartGate() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    bool valid() const { return static_cast<bool>(fd_); }
    void open() {
        const std::uint64_t one = 1;
        while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    // Waits until open or until stopFd is readable; answers false for stop.
    bool wait(int stopFd) const {
        for (;;) {
            pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
            const int n = ::poll(fds, stopFd >= 0 ? 2 : 1, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return true;  // cannot wait: go on unordered
            if (fds[0].revents != 0) return true;
            if (stopFd >= 0 && fds[1].revents != 0) return false;
        }
    }

private:
    UniqueFd fd_;
};

}  // namespace

void HeadlessDriver::handleTooLongLine(std::string_view prefix) {
    calls_.reapFinished();
    writeAnswer(out_, readableCallId(toValidUtf8(prefix)), fail(ErrorKind::Invalid, kLineTooLong));
}

bool HeadlessDriver::handleLine(const std::string& raw) {
    calls_.reapFinished();
    if (trimSpace(raw).empty()) return true;
    if (jsonNestingExceeds(raw, 64)) {
        writeAnswer(out_, nullptr, fail(ErrorKind::Invalid, texts::kNestingTooDeep));
        return true;
    }
    const std::string text = toValidUtf8(raw);
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        // The caller waits for its id: answer with it where it can be read.
        writeAnswer(out_, readableCallId(text), fail(ErrorKind::Invalid, texts::kRequestNotObject));
        return true;
    }
    const auto idIt = message.find("id");
    const json id = idIt == message.end() ? json() : *idIt;
    const auto methodIt = message.find("method");
    if (methodIt == message.end() || !methodIt->is_string()) {
        writeAnswer(out_, id, fail(ErrorKind::Invalid, texts::kRequestWithoutMethod));
        return true;
    }
    const auto argsIt = message.find("args");
    json args = argsIt == message.end() ? json::array() : *argsIt;
    std::string method = methodIt->get<std::string>();

    auto gate = std::make_shared<StartGate>();
    const Status started =
        calls_.start([this, gate, id, method = std::move(method), args = std::move(args)] {
            {
                const CallReleaseScope release([gate] { gate->open(); });
                writeAnswer(out_, id, dispatcher_.call(method, args));
            }
        });
    if (!started) {
        writeAnswer(out_, id, fail(started.error()));
        return true;
    }
    // The next line is read once this call has done what later ones may
    // depend on, so that calls written one after another act in that order.
    return !gate->valid() || gate->wait(stopFd_);
}

void HeadlessDriver::finish() {
    // A call may start a run after a stop-all; keep stopping until every call
    // has answered.
    do {
        service_.stopAllExecutions();
    } while (!calls_.waitIdle(std::chrono::milliseconds(200)));
    calls_.joinAll();
}

int runHeadless(int inFd, int outFd, int stopFd) {
    const Result<std::string> database = defaultDatabasePath();
    if (!database) {
        logError(database.error().message);
        return 1;
    }
    auto service = LauncherService::createAt(*database);
    if (!service) {
        logError(service.error().message);
        return 1;
    }
    const std::string dataDir = dirName(*database);
    LineWriter out(outFd);
    LineEventSink events(out);
    FileManagerDbus fileManager;
    // Secret values are kept for this catalogue only.
    SecretStoreLibsecret secrets({dataDir, isUserDataFolder(dataDir)});
    // Schedules run the window's program (programForSchedules); without
    // one, saving a schedule is refused.
    Result<std::string> self = runningProgramPath();
    if (!self) logError(self.error().message);
    const std::optional<std::string> program =
        self ? programForSchedules(*self) : std::optional<std::string>();
    SystemdTimers timers(timersForDataFolder(dataDir, program.value_or("")));
    ShellHandle shell{&events, nullptr, &fileManager, &secrets, &timers};
    (*service)->attachShell(shell);
    {
        HeadlessDriver driver(**service, out, stopFd);
        LineLimits limits;
        limits.maxLineBytes = kMaxCallLineBytes;
        readBoundedLines(
            inFd, limits,
            [&](std::string_view line, LineEnd end) {
                if (end == LineEnd::TooLong) {
                    driver.handleTooLongLine(line);
                    return true;
                }
                return driver.handleLine(std::string(line));
            },
            stopFd);
        driver.finish();
    }
    (void)(*service)->close();
    return 0;
}

}  // namespace talvane
