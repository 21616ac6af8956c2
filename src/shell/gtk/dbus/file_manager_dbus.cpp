/*
 * Shows a file in the desktop's file manager, with a child process as the second way. showItem()
 * makes the path absolute, tries ShowItems over a private bus connection and, if no URI can be
 * made or the call fails, hands the containing folder to openWithXdgOpen(). That function spawns
 * the program, waits for it and turns its wait status into a Status. No state is shared between
 * calls beyond the fixed timeout.
 */
#include "shell/gtk/dbus/file_manager_dbus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/system_error.h"
#include "shell/gtk/dbus/session_bus.h"

extern char** environ;

namespace talvane {

namespace {

constexpr const char* kOpener = "xdg-open";

// ShowItems([uri], "") on the session bus.
Status showItemsOnBus(const std::string& uri, std::chrono::milliseconds timeout) {
    // The limit applies to connecting and again to the call: with 5000 ms, each of the two steps
    // may take 5 seconds.
    auto connection = dbus::connectSessionBus(timeout);
    if (!connection) return fail(connection.error());
    const gchar* uris[] = {uri.c_str(), nullptr};
    GError* error = nullptr;
    const dbus::VariantPtr reply(g_dbus_connection_call_sync(
        connection->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), nullptr, &error));
    // Closed before the outcome is looked at, so both paths release it; the reply and the error do
    // not depend on the connection.
    dbus::closeConnection(std::move(*connection));
    if (!reply) return fail(dbus::takeError(error));
    return ok();
}

}  // namespace

FileManagerDbus::FileManagerDbus(std::chrono::milliseconds timeout) : timeout_(timeout) {}

Status FileManagerDbus::showItem(const std::string& path) {
    const dbus::GCharPtr absolute(g_canonicalize_filename(path.c_str(), nullptr));
    GError* error = nullptr;
    const dbus::GCharPtr uri(g_filename_to_uri(absolute.get(), nullptr, &error));
    if (uri) {
        // The bus error is dropped here; the caller sees the result of the fallback.
        if (showItemsOnBus(uri.get(), timeout_)) return ok();
    } else {
        g_error_free(error);
    }
    const dbus::GCharPtr folder(g_path_get_dirname(absolute.get()));
    return openWithXdgOpen(folder.get());
}

Status openWithXdgOpen(const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Closes descriptors from 3 upwards in the child, so it cannot hold our sockets or files open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    // Blocked and ignored signals survive exec. The child therefore starts with an empty mask and
    // default handling for every signal, whatever the calling thread has set.
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Named strings, because argv needs writable characters that stay valid during the spawn. No
    // shell is involved, so a folder with spaces remains one argument.
    std::string program = kOpener;
    std::string argument = folder;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, hence errnoText(spawned) below.
    const int spawned = posix_spawnp(&pid, kOpener, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == ENOENT) {
        return fail(std::string("exec: \"") + kOpener + "\": executable file not found in $PATH");
    }
    if (spawned != 0) return fail(std::string("exec: \"") + kOpener + "\": " + errnoText(spawned));

    int status = 0;
    // Collects the child so that no zombie remains. A signal handled by this thread may interrupt
    // the wait (EINTR), which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(std::string(kOpener) + ": wait: " + errnoText(errno));
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return ok();
        return fail(std::string(kOpener) + ": exit status " + std::to_string(WEXITSTATUS(status)));
    }
    // A killed child has no exit status, so the signal number is reported instead.
    if (WIFSIGNALED(status)) {
        return fail(std::string(kOpener) + ": terminated by signal " +
                    std::to_string(WTERMSIG(status)));
    }
    return fail(std::string(kOpener) + ": ended abnormally");
}

}  // namespace talvane
