// The editor's two looks at the file system through the bridge: CheckCommand
// (does a run find what an entry's path names? asked without running it) and
// the folder the pickers open in (SelectScript, SelectDirectory with the
// current path). The pickers' dialog is a recording port here; the real GTK
// dialog's folder is tested in tests/shell/file_dialogs_test.cpp.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "execution/login_path.h"
#include "ports/file_dialogs.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using json = nlohmann::json;
using testing::ScopedEnv;
using testing::TempDir;

// Answers every dialog as cancelled and keeps the options it was opened with.
class RecordingDialogs final : public FileDialogs {
public:
    Result<std::string> openFile(const OpenDialogOptions& options) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(options);
        return std::string();
    }
    Result<std::string> saveFile(const SaveDialogOptions&) override { return std::string(); }
    std::vector<OpenDialogOptions> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    std::mutex mutex_;  // guards opened_
    std::vector<OpenDialogOptions> opened_;
};

// PATH holds one folder of programs; the login shell (a script) answers
// another. Every program, and the login shell, leaves a mark when it runs.
class CommandCheckTest : public ::testing::Test {
protected:
    CommandCheckTest()
        : path_("PATH", (dir_ / "bin").c_str()),
          shell_("SHELL", (dir_ / "login-shell").c_str()),
          home_("HOME", (dir_ / "home").c_str()) {
        for (const char* program : {"bin/on-path", "login-bin/login-only", "home/tools/mine.sh",
                                    "project/run.sh", "project/sub/build"}) {
            dir_.write(program, "#!/bin/sh\n/usr/bin/touch '" + ran(program) + "'\n", 0755);
        }
        dir_.write("login-shell",
                   "#!/bin/sh\n/usr/bin/touch '" + ran("login-shell") +
                       "'\nprintf '__TALVANE_PATH_START__%s__TALVANE_PATH_END__' '" +
                       (dir_ / "login-bin").string() + "'\n",
                   0755);
        resetUserShellPathCacheForTesting();
        auto service = LauncherService::createAt((dir_ / "talvane.db").string());
        if (!service) throw std::runtime_error(service.error().message);
        service_ = std::move(*service);
        service_->attachShell(ShellHandle{nullptr, &dialogs_, nullptr, nullptr});
        dispatcher_ = std::make_unique<Dispatcher>(*service_);
    }

    ~CommandCheckTest() override { resetUserShellPathCacheForTesting(); }

    // Where the program at `relative` leaves its mark.
    std::string ran(const std::string& relative) const {
        std::string mark = relative;
        for (char& c : mark) {
            if (c == '/') c = '_';
        }
        return (dir_ / ("ran-" + mark)).string();
    }

    json call(const std::string& method, const json& args) {
        auto answer = dispatcher_->call(method, args);
        if (!answer) return json{{"error", answer.error().message}};
        return json::parse(*answer);
    }

    TempDir dir_;
    ScopedEnv path_;
    ScopedEnv shell_;
    ScopedEnv home_;
    RecordingDialogs dialogs_;
    std::unique_ptr<LauncherService> service_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(CommandCheckTest, FindsFilesAndProgramsWhereARunLooksWithoutRunningThem) {
    const std::string d = dir_.path().string();
    const struct {
        std::string path;
        std::string workingDirectory;
        bool found;
    } cases[] = {
        {d + "/project/run.sh", "", true},
        {"  " + d + "/project/run.sh\t", "", true},  // the service trims what it is sent
        {d + "/project", "", true},                  // a folder is there (a run refuses it)
        {"~/tools/mine.sh", "", true},
        {"run.sh", d + "/project", true},     // against the working directory
        {"sub/build", "~/../project", true},  // which may start with "~" too
        {"run.sh", "", false},                // not in this process's current directory
        {"on-path", "", true},                // this process's PATH
        {"login-only", "", true},             // the login shell's PATH
        {"sh", "", true},                     // the system's default path
        {"nowhere-to-be-found", "", false},
        {"nowhere-to-be-found", d + "/project", false},
        {d + "/project/missing.sh", d + "/project", false},
        {"docker compose", "", false},  // a command line is no command
        {"", "", false},
        {"   ", d, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("CheckCommand", {c.path, c.workingDirectory}), json(c.found))
            << "'" << c.path << "' in '" << c.workingDirectory << "'";
    }
    for (const char* program : {"bin/on-path", "login-bin/login-only", "home/tools/mine.sh",
                                "project/run.sh", "project/sub/build"}) {
        EXPECT_FALSE(std::filesystem::exists(ran(program))) << program << " was run";
    }
    // The login shell was asked for its PATH, once.
    EXPECT_TRUE(std::filesystem::exists(ran("login-shell")));
}

TEST_F(CommandCheckTest, RefusesArgumentsThatAreNotTexts) {
    EXPECT_EQ(call("CheckCommand", {1, ""}),
              json({{"error", "参数格式不正确: 第 1 个参数必须是字符串"}}));
    EXPECT_EQ(call("CheckCommand", {"ls", nullptr}),
              json({{"error", "参数格式不正确: 第 2 个参数必须是字符串"}}));
    EXPECT_EQ(call("CheckCommand", {"ls"}),
              json({{"error", "参数格式不正确: 需要 2 个参数，收到 1 个"}}));
    EXPECT_EQ(call("SelectScript", {42}),
              json({{"error", "参数格式不正确: 第 1 个参数必须是字符串"}}));
}

TEST_F(CommandCheckTest, PickersOpenInTheFolderOfTheCurrentPath) {
    const std::string d = dir_.path().string();
    const struct {
        const char* method;
        json args;
        std::string folder;
    } cases[] = {
        {"SelectScript", json::array(), ""},
        {"SelectScript", {nullptr}, ""},
        {"SelectScript", {d + "/project/run.sh"}, d + "/project"},
        {"SelectScript", {d + "/project/gone/deeper.sh"}, d + "/project"},
        {"SelectScript", {"~/tools/mine.sh"}, d + "/home/tools"},
        {"SelectScript", {"on-path"}, ""},
        {"SelectDirectory", {d + "/project/sub"}, d + "/project/sub"},
        {"SelectDirectory", {d + "/project/run.sh"}, d + "/project"},
        {"SelectDirectory", {""}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.method, c.args), json("")) << c.method << " " << c.args;
    }
    const std::vector<OpenDialogOptions> opened = dialogs_.opened();
    ASSERT_EQ(opened.size(), std::size(cases));
    for (std::size_t i = 0; i < opened.size(); ++i) {
        EXPECT_EQ(opened[i].initialFolder, cases[i].folder)
            << cases[i].method << " " << cases[i].args;
        EXPECT_EQ(opened[i].chooseDirectories, std::string(cases[i].method) == "SelectDirectory");
    }
}

}  // namespace
}  // namespace talvane
