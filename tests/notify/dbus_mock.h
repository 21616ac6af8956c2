#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "shell/dbus/session_bus.h"

namespace talvane::testing {

// True when the test runs on a private session bus of its own (the CTest
// wrapper starts it with dbus-run-session and says so in the environment).
bool onPrivateBus();

// A python3-dbusmock peer on the session bus, run as a child process and
// stopped when the object goes away.
class DbusMock {
public:
    // Starts `python3 -m dbusmock <arguments>` and waits until `busName` has
    // an owner. `objectPath` is the mock's main object.
    DbusMock(const std::vector<std::string>& arguments, std::string busName,
             std::string objectPath);
    ~DbusMock();
    DbusMock(const DbusMock&) = delete;
    DbusMock& operator=(const DbusMock&) = delete;

    bool running() const { return ready_; }

    // Calls a method of org.freedesktop.DBus.Mock on the main object.
    dbus::VariantPtr mockCall(const char* method, GVariant* parameters);

    // The argument lists of the calls the mock received for `method`.
    std::vector<dbus::VariantPtr> methodCalls(const char* method);

    // Emits a signal from the main object; `arguments` is a GVariant text
    // of the argument array, e.g. "[<uint32 1>, <'default'>]".
    void emitSignal(const char* interface, const char* name, const char* signature,
                    const char* arguments);

private:
    std::string busName_;
    std::string objectPath_;
    dbus::ObjectPtr<GDBusConnection> connection_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace talvane::testing
