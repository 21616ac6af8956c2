// Trust boundaries that a test can hold on to without a window: signals go
// only to process groups the service started, no log line or answer
// carries the environment, and a child's output reaches the page's runtime
// as text however it is made.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "execution/process.h"
#include "reliability_support.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

#include "execution/login_path.h"
#include "ports/event_sink.h"
#include "shell/page/event_queue.h"

namespace talvane {
namespace {

using json = nlohmann::json;
using testing::HeadlessProcess;
using testing::TempDir;

std::atomic<int> usr1Seen{0};

TEST(SecurityBoundaries, SignalsNeverGoToGroupsWeDidNotStart) {
    // kill() with pid 0 or -1 would reach this process's own group or every
    // process the user may signal; the process layer refuses such ids.
    struct sigaction action {};
    struct sigaction saved {};
    action.sa_handler = [](int) { ++usr1Seen; };
    ::sigaction(SIGUSR1, &action, &saved);
    for (const pid_t pgid : {0, -1, -::getpgrp(), INT_MIN}) {
        const Status sent = signalProcessGroup(pgid, SIGUSR1);
        ASSERT_FALSE(sent.has_value()) << pgid;
        EXPECT_EQ(sent.error().message, "kill: invalid process group " + std::to_string(pgid));
    }
    ::sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(usr1Seen, 0);
}

TEST(SecurityBoundaries, NoEnvironmentInLogsOrAnswers) {
    TempDir dir;
    const std::string secret = "talvane-secret-4f1c9e";
    dir.write("bad-shebang.sh", "#!/usr/bin/env 'unclosed\n", 0755);
    dir.write("fails.sh", "#!/bin/sh\nexit 7\n", 0755);
    dir.write("not-executable", "data\n", 0644);
    HeadlessProcess::Options options;
    options.dataDir = (dir / "data").string();
    options.environment = {"SHELL=/nonexistent/login-shell", "TALVANE_SECRET_TOKEN=" + secret,
                           "PATH=/usr/bin:/bin:" + secret};
    {
        HeadlessProcess driver(options);
        const std::vector<std::pair<std::string, std::string>> entries = {
            {"missing-command", "no-such-command-anywhere"},
            {"missing-file", (dir / "nope.sh").string()},
            {"bad-shebang", (dir / "bad-shebang.sh").string()},
            {"fails", (dir / "fails.sh").string()},
            {"not-executable", (dir / "not-executable").string()},
        };
        for (const auto& [name, path] : entries) {
            const json entry =
                driver.call("CreateEntry", json::array({{{"groupId", 1},
                                                         {"name", name},
                                                         {"scriptPath", path},
                                                         {"arguments", "'unclosed"},
                                                         {"workingDirectory", "/no/such/dir"}}}));
            ASSERT_TRUE(entry.contains("result"));
            const std::int64_t id = entry["result"]["id"];
            driver.call("ExecuteEntry", json::array({id}));
            driver.call("UpdateEntry",
                        json::array({id, {{"groupId", 1}, {"name", name}, {"scriptPath", path}}}));
            driver.call("ExecuteEntry", json::array({id}));
        }
        driver.sendLine("not json " + secret);
        driver.call("Nope", json::array());
        driver.closeInput();
        driver.wait();
        for (const auto& [id, answer] : driver.answers()) {
            EXPECT_EQ(answer.dump().find(secret), std::string::npos) << answer.dump();
        }
        for (const json& event : driver.events()) {
            EXPECT_EQ(event.dump().find(secret), std::string::npos) << event.dump();
        }
        EXPECT_EQ(driver.standardError(), "");
    }
    // A fatal start-up error: one line, without the environment.
    dir.write("plain-file", "x");
    options.dataDir = (dir / "plain-file").string();
    HeadlessProcess failing(options);
    failing.closeInput();
    const int status = failing.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    const std::string err = failing.standardError();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find(secret), std::string::npos);
}

// A message nested deeper than any real one: the bridge must answer an error
// and go on. Copying and dumping a JSON value recurse once per level, so about
// 100,000 levels would overflow the stack on a call's way (fewer than 10,000
// under AddressSanitizer); such lines are refused before they are parsed.
TEST(SecurityBoundaries, DeeplyNestedInputIsAnsweredNotFatal) {
    TempDir dir;
    HeadlessProcess::Options options;
    options.dataDir = dir.path().string();
    HeadlessProcess driver(options);
    const std::size_t depth = 200000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    driver.sendLine(R"({"id": 1, "method": "GetState", "args": )" + nested + "}");
    driver.sendLine(R"({"id": )" + nested + R"(, "method": "GetState", "args": []})");
    const json after = driver.call("GetState", json::array());
    EXPECT_TRUE(after.contains("result"));
    // Refused before parsing, so without the id: {"id": null, "error": ...}.
    const auto refused = driver.answer(-1);
    ASSERT_TRUE(refused.has_value() && refused->contains("error"));
    EXPECT_EQ((*refused)["error"].get<std::string>(), "参数格式不正确: 嵌套层数过多");
    EXPECT_TRUE(driver.badLines().empty());
    driver.closeInput();
    const int status = driver.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the driver died";

    // The page's bridge hands the message text to the same dispatcher.
    auto service = LauncherService::createAt((dir / "bridge.db").string());
    ASSERT_TRUE(service.has_value());
    const Dispatcher dispatcher(**service);
    const auto answer = dispatcher.callMessage(R"({"id": )" + std::to_string(methodId("GetState")) +
                                               R"(, "args": )" + nested + "}");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message.rfind("参数格式不正确: ", 0), 0u);
}

// The page's runtime, played by node: the batch script is evaluated as the
// web view evaluates it, with a stand-in for window.__talvane.
constexpr const char* kRuntime = R"js(
const fs = require('fs');
const script = fs.readFileSync(process.argv[2], 'utf8');
globalThis.pwned = false;
let delivered = null;
globalThis.window = { __talvane: { dispatch(events) { delivered = events; } } };
(0, eval)(script);
process.stdout.write(JSON.stringify({ pwned: globalThis.pwned, events: delivered }));
)js";

// Feeds every event into the shell's event queue.
class QueueSink final : public EventSink {
public:
    explicit QueueSink(EventQueue& queue) : queue_(queue) {}
    void executionLog(const ExecutionEvent& event) override { queue_.push(event, false); }
    void openLog(std::int64_t entryId) override { queue_.pushOpenLog(entryId, false); }

private:
    EventQueue& queue_;
};

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(SecurityBoundaries, ChildOutputReachesThePageAsText) {
    TALVANE_SKIP_UNLESS(std::system("command -v node >/dev/null 2>&1") == 0,
                        "node is missing: no JavaScript engine to play the page");
    testing::ScopedEnv shell("SHELL", "/nonexistent/login-shell");
    resetUserShellPathCacheForTesting();
    TempDir dir;
    // Everything that could end a string, a script or a line in the page.
    const std::string hostile =
        "</script><script>pwned=true</script>\n"
        "\"); pwned = true; (\"\n"
        "'); pwned = true; ('\n"
        "` + (pwned = true) + `${pwned = true}\n"
        "back\\slash \\\" \\u2028 \\n\n"
        "\xE2\x80\xA8 line separator \xE2\x80\xA9 paragraph separator\n"
        "]); pwned = true; //\n"
        "<!-- --> \x01\x1f\x7f tab\tend";
    dir.write("hostile.txt", hostile);
    const auto script =
        dir.write("hostile.sh", "#!/bin/sh\ncat '" + (dir / "hostile.txt").string() + "'\n", 0755);

    EventQueue queue;
    QueueSink sink(queue);
    auto service = LauncherService::createAt((dir / "talvane.db").string());
    ASSERT_TRUE(service.has_value());
    (*service)->attachShell(ShellHandle{&sink, nullptr, nullptr, nullptr});
    EntryInput input;
    input.groupId = 1;
    input.name = "</script>\xE2\x80\xA8\"name\\";
    input.scriptPath = script.string();
    const std::int64_t id = (*service)->CreateEntry(input)->id;
    const ExecutionResult result = (*service)->ExecuteEntry(id);
    ASSERT_EQ(result.status, RunStatus::Success);

    queue.setReady(true);
    const auto batch = queue.takeBatch();
    ASSERT_TRUE(batch.has_value());
    dir.write("batch.js", batch->script);
    dir.write("runtime.js", kRuntime);
    const std::string out =
        run("node '" + (dir / "runtime.js").string() + "' '" + (dir / "batch.js").string() + "'");
    const json page = json::parse(out, nullptr, false);
    ASSERT_TRUE(page.is_object()) << out;
    EXPECT_EQ(page["pwned"], false);
    std::string text;
    std::size_t count = 0;
    for (const json& event : page["events"]) {
        EXPECT_EQ(event["name"], "execution:log");
        EXPECT_EQ(event["data"]["entryName"], input.name);
        if (event["data"]["stream"] == "stdout") text += event["data"]["text"].get<std::string>();
        ++count;
    }
    EXPECT_EQ(count, batch->eventCount);
    EXPECT_EQ(text, hostile);
}

}  // namespace
}  // namespace talvane
