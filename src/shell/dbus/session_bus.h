#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/result.h"

namespace talvane::dbus {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// The text of a GLib error (frees it); for a D-Bus error it keeps the error
// name, e.g. "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: …".
Error takeError(GError* error);

// A private connection to the session bus (not the process-wide shared one,
// so a lost bus never ends the process), made within `timeout`; `cancellable`,
// when given, ends the attempt early.
Result<ObjectPtr<GDBusConnection>> connectSessionBus(std::chrono::milliseconds timeout,
                                                     GCancellable* cancellable = nullptr);

// Closes a private connection and drops it.
void closeConnection(ObjectPtr<GDBusConnection> connection);

}  // namespace talvane::dbus
