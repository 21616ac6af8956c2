/*
 * Runs a python3-dbusmock child process as a peer for tests and talks to it over the session bus.
 * The constructor connects, spawns the child and polls the bus until the wanted name has an owner.
 * A failed start is reported to gtest and leaves running() false, so a test can check that before
 * it goes on. Later requests to the mock pass through mockCall, and the destructor ends the child
 * before it closes the connection.
 */
#include "dbus_mock.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace talvane::testing {

namespace {

bool hasOwner(GDBusConnection* connection, const std::string& name) {
    GError* error = nullptr;
    const dbus::VariantPtr reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
    // An error on the bus counts as "no owner", so the constructor's loop simply asks again until
    // its deadline.
    if (!reply) {
        g_error_free(error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

}  // namespace

bool onPrivateBus() {
    return std::getenv("TALVANE_PRIVATE_BUS") != nullptr;
}

DbusMock::DbusMock(const std::vector<std::string>& arguments, std::string busName,
                   std::string objectPath)
    : busName_(std::move(busName)), objectPath_(std::move(objectPath)) {
    auto connection = dbus::connectSessionBus(std::chrono::seconds(10));
    if (!connection) {
        ADD_FAILURE() << "cannot reach the session bus: " << connection.error().message;
        return;
    }
    connection_ = std::move(*connection);

    std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers refer into the strings of argv, so argv must not change before posix_spawn
    // returns.
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // posix_spawn returns the error number instead of setting errno. Passing environ lets the
    // child see the same session bus address as the test.
    if (const int error =
            posix_spawn(&pid_, pointers[0], nullptr, nullptr, pointers.data(), environ);
        error != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start python3-dbusmock: " << error;
        return;
    }
    // Wait for the mock to own its name (a bound on failure, not a timing
    // check).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (hasOwner(connection_.get(), busName_)) {
            ready_ = true;
            return;
        }
        int status = 0;
        // WNOHANG gives 0 while the child still runs. A match means it has been reaped, so pid_ is
        // cleared to keep the destructor from signalling a reused process id. After a timeout pid_
        // stays set, and the destructor stops the child.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            ADD_FAILURE() << "python3-dbusmock ended early (is python3-dbusmock installed?)";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "python3-dbusmock did not take " << busName_;
}

DbusMock::~DbusMock() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    dbus::closeConnection(std::move(connection_));
}

dbus::VariantPtr DbusMock::mockCall(const char* method, GVariant* parameters) {
    GError* error = nullptr;
    dbus::VariantPtr reply(g_dbus_connection_call_sync(
        connection_.get(), busName_.c_str(), objectPath_.c_str(), "org.freedesktop.DBus.Mock",
        method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error));
    if (!reply) ADD_FAILURE() << method << ": " << dbus::takeError(error).message;
    return reply;
}

std::vector<dbus::VariantPtr> DbusMock::methodCalls(const char* method) {
    std::vector<dbus::VariantPtr> calls;
    const dbus::VariantPtr reply = mockCall("GetMethodCalls", g_variant_new("(s)", method));
    if (!reply) return calls;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a(tav))", &iter);
    guint64 timestamp = 0;
    GVariantIter* args = nullptr;
    while (g_variant_iter_next(iter, "(tav)", &timestamp, &args)) {
        GVariantBuilder tuple;
        g_variant_builder_init(&tuple, G_VARIANT_TYPE_TUPLE);
        GVariant* arg = nullptr;
        // Each step yields a new reference and the builder takes its own, so this one is released
        // here. A call without arguments becomes an empty tuple.
        while (g_variant_iter_next(args, "v", &arg)) {
            g_variant_builder_add_value(&tuple, arg);
            g_variant_unref(arg);
        }
        g_variant_iter_free(args);
        calls.emplace_back(g_variant_ref_sink(g_variant_builder_end(&tuple)));
    }
    g_variant_iter_free(iter);
    return calls;
}

void DbusMock::emitSignal(const char* interface, const char* name, const char* signature,
                          const char* arguments) {
    GError* error = nullptr;
    // Naming the type "av" lets an empty list "[]" parse too, which has no element to infer a type
    // from.
    GVariant* args = g_variant_parse(G_VARIANT_TYPE("av"), arguments, nullptr, nullptr, &error);
    if (args == nullptr) {
        ADD_FAILURE() << "bad signal arguments: " << dbus::takeError(error).message;
        return;
    }
    mockCall("EmitSignal", g_variant_new("(sss@av)", interface, name, signature, args));
}

}  // namespace talvane::testing
