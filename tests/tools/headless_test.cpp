#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;

std::string driverPath() {
    const char* dir = std::getenv("TALVANE_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/src/tools/talvane-headless";
}

struct RunOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts the driver with the given data folder, writes input, closes its
// standard input and collects everything it writes until it exits.
RunOutput runDriver(const std::string& dataDir, const std::string& input) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::setenv("TALVANE_DATA_DIR", dataDir.c_str(), 1);
        const std::string path = driverPath();
        ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    RunOutput result;
    for (auto [fd, text] : {std::pair{out[0], &result.out}, std::pair{err[0], &result.err}}) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, n);
        ::close(fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<json> lines(const std::string& text) {
    std::vector<json> parsed;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        parsed.push_back(json::parse(text.substr(start, nl - start)));  // throws on bad JSON
    }
    EXPECT_EQ(start, text.size()) << "output does not end with a line feed";
    return parsed;
}

TEST(HeadlessDriver, AnswersEveryCallAndPersists) {
    testing::TempDir dir;
    const std::string input =
        R"({"id": 1, "method": "CreateGroup", "args": [{"name": "脚本", "icon": ""}]})"
        "\n"
        R"({"id": 2, "method": "GetState", "args": []})"
        "\n"
        "this is not json\n"
        R"({"id": "x", "method": "Nope", "args": []})"
        "\n"
        R"({"id": 4, "method": "DeleteGroup", "args": ["1"]})"
        "\n"
        "{\"id\": 5, \"method\": \"CreateGroup\", \"args\": [{\"name\": \"bad\xff\xfe utf8\"}]}\n"
        R"({"id": 6})"
        "\n"
        "\n"
        R"({"id": 7, "method": "SelectScript", "args": []})";  // no final line feed
    const RunOutput run = runDriver(dir.path().string(), input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::map<std::string, json> byId;
    int nullIds = 0;
    for (const json& line : lines(run.out)) {
        ASSERT_TRUE(line.contains("id"));
        if (line["id"].is_null()) {
            ++nullIds;
            EXPECT_TRUE(line["error"].is_string());
        } else {
            byId[line["id"].dump()] = line;
        }
    }
    EXPECT_EQ(nullIds, 1);
    EXPECT_EQ(byId["1"]["result"]["name"], "脚本");
    EXPECT_TRUE(byId["2"]["result"]["entries"].is_array());
    EXPECT_EQ(byId["\"x\""]["error"], "未知的方法: Nope");
    EXPECT_EQ(byId["4"]["error"].get<std::string>().rfind("参数格式不正确: ", 0), 0u);
    EXPECT_EQ(byId["5"]["result"]["name"], "bad\uFFFD\uFFFD utf8");
    EXPECT_TRUE(byId["6"]["error"].is_string());
    EXPECT_EQ(byId["7"]["error"], "文件选择器尚未就绪");

    // A second start sees what the first stored.
    const RunOutput again =
        runDriver(dir.path().string(), R"({"id": 1, "method": "GetState", "args": []})"
                                       "\n");
    const auto answer = lines(again.out);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0]["result"]["groups"].size(), 5u);
}

TEST(HeadlessDriver, ServesManyConcurrentCalls) {
    testing::TempDir dir;
    std::string input;
    constexpr int kCalls = 200;
    for (int i = 0; i < kCalls; ++i) {
        input += json{{"id", i},
                      {"method", "CreateEntry"},
                      {"args",
                       {{{"groupId", 1 + i % 3},
                         {"name", "e" + std::to_string(i)},
                         {"scriptPath", "ls"}}}}}
                     .dump() +
                 "\n";
    }
    const RunOutput run = runDriver(dir.path().string(), input);
    EXPECT_EQ(run.status, 0);
    const auto answers = lines(run.out);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls));
    std::vector<bool> seen(kCalls);
    for (const json& a : answers) {
        ASSERT_TRUE(a.contains("result")) << a.dump();
        const int id = a["id"].get<int>();
        EXPECT_EQ(a["result"]["name"], "e" + std::to_string(id));
        seen[id] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kCalls);
}

TEST(HeadlessDriver, FatalStartUpWritesOneDatedLineAndExitsOne) {
    testing::TempDir dir;
    const auto file = dir.write("plain-file", "x");
    const RunOutput run = runDriver(file.string(), "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string expected =
        " 创建数据目录失败: mkdir " + file.string() + ": not a directory\n";
    ASSERT_EQ(run.err.size(), 19 + expected.size()) << run.err;
    EXPECT_EQ(run.err.substr(19), expected);  // after "YYYY/MM/DD HH:MM:SS"
    EXPECT_EQ(run.err[4], '/');
    EXPECT_EQ(run.err[13], ':');
}

}  // namespace
}  // namespace talvane
