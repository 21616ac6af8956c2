// One real timer firing: a systemd user manager of the test's own, the
// entry's units installed through SystemdTimers, and the service's command
// run by the manager when the timer elapses.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "execution/file_paths.h"
#include "execution/process.h"
#include "shell/systemd/systemd_timers.h"
#include "shell/systemd/unit_files.h"
#include "support/processes.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstance = "org.talvane.Talvane.d00000000000000bb";

std::string runOutput(const std::string& program, std::vector<std::string> argv) {
    SpawnOptions options;
    options.program = program;
    options.argv = std::move(argv);
    options.stderrMode = ChildOutput::Null;
    auto child = ChildProcess::spawn(options);
    if (!child) return "(" + child.error().message + ")";
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child->stdoutPipe().get(), buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    child->wait();
    return out;
}

TEST(systemd_user_manager, ARealTimerRunsTheServiceCommand) {
    const auto systemd = lookPath("/lib/systemd/systemd");
    const auto unshare = lookPath("unshare");
    const auto systemctl = lookPath("systemctl");
    TALVANE_SKIP_UNLESS(systemd && unshare && systemctl && lookPath("systemd-analyze"),
                        "systemd, systemctl, systemd-analyze or unshare is not installed");
    testing::TempDir dir;
    const fs::path runtime = dir / "runtime";
    const fs::path config = dir / "config";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(config);

    // A user manager refuses to start unless /run/systemd/system exists (the
    // machine was booted with systemd). In a container without it, the
    // manager gets one on a tmpfs in a mount namespace of its own: the
    // machine's /run stays as it is. Where namespaces are not allowed, no
    // manager comes up and the test is skipped.
    SpawnOptions start;
    start.program = *unshare;
    start.argv = {"unshare",
                  "-m",
                  "/bin/sh",
                  "-c",
                  "mount -t tmpfs tmpfs /run/systemd 2>/dev/null || exit 1; "
                  "mkdir -p /run/systemd/system && exec \"$0\" --user",
                  *systemd};
    start.environment = std::vector<std::string>{
        "XDG_RUNTIME_DIR=" + runtime.string(), "XDG_CONFIG_HOME=" + config.string(),
        "HOME=" + dir.path().string(), "PATH=/usr/bin:/bin"};
    start.stdoutMode = ChildOutput::Null;
    start.stderrMode = ChildOutput::Null;
    auto manager = ChildProcess::spawn(start);
    ASSERT_TRUE(manager) << manager.error().message;
    const bool up = testing::waitUntil(
        [&] { return fs::exists(runtime / "systemd" / "private") || manager->pollExit(); },
        std::chrono::seconds(30));
    const bool running = up && fs::exists(runtime / "systemd" / "private");
    if (!running) {
        ::kill(manager->pid(), SIGKILL);
        manager->wait();
    }
    // Whether a manager can start is the machine's (its kernel's namespaces
    // and the rights of the user), not an install step: skipped also under
    // continuous integration.
    if (!running) GTEST_SKIP() << "no systemd user manager could start here";

    {
        // systemctl --user finds the manager by XDG_RUNTIME_DIR; the units
        // go to $XDG_CONFIG_HOME/systemd/user, the manager's own folder.
        testing::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.c_str());
        testing::ScopedEnv configEnv("XDG_CONFIG_HOME", config.c_str());
        testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        const std::string program =
            dir.write("bin dir 100%/talvane",
                      "#!/bin/sh\n"
                      "printf '%s\\n' \"$0\" \"$@\" > \"$TALVANE_DATA_DIR/ran\"\n",
                      0755)
                .string();
        const std::string dataDir = (dir / "data folder").string();
        fs::create_directories(dataDir);
        SystemdTimersOptions options;
        options.target = {kInstance, program, dataDir};
        SystemdTimers timers(options);
        EXPECT_EQ(timers.unitDir(), (config / "systemd" / "user").string());

        ASSERT_TRUE(timers.available()) << timers.available().error().message;
        const auto every2s = timers.check("*:*:0/2");
        ASSERT_TRUE(every2s) << every2s.error().message;
        ASSERT_TRUE(timers.install({42, every2s->normalized}));
        const std::string timerName = timerUnitName(kInstance, 42);
        EXPECT_NE(
            runOutput(*systemctl, {"systemctl", "--user", "list-timers", "--all"}).find(timerName),
            std::string::npos);

        const bool ran = testing::waitUntil([&] { return fs::exists(dataDir + "/ran"); },
                                            std::chrono::seconds(60));
        ASSERT_TRUE(ran) << "the timer did not run its service";
        EXPECT_EQ(testing::readText(dataDir + "/ran"), program + "\nrun\n--scheduled\n42\n");

        ASSERT_TRUE(timers.remove(42));
        EXPECT_EQ(
            runOutput(*systemctl, {"systemctl", "--user", "list-timers", "--all"}).find(timerName),
            std::string::npos);
        EXPECT_FALSE(fs::exists(config / "systemd" / "user" / timerName));
    }

    // The manager stops its units and exits on SIGTERM.
    ::kill(manager->pid(), SIGTERM);
    const ExitReport ended = manager->wait();
    EXPECT_NE(ended.kind, ExitReport::Kind::WaitFailed);
}

}  // namespace
}  // namespace talvane
