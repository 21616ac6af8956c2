/*
 * Asks the bus daemon about the names in turn, over a connection opened for this call and closed
 * before it returns, and stops at the first owned name or failed call.
 */
#include "shell/dbus/bus_names.h"

#include "shell/dbus/session_bus.h"

namespace talvane {

Result<bool> sessionBusNameOwned(const std::vector<std::string>& names,
                                 std::chrono::milliseconds timeout) {
    auto bus = dbus::connectSessionBus(timeout);
    if (!bus) return fail(bus.error());
    // Stays false for an empty list, provided the connection was made.
    Result<bool> owned = false;
    for (const std::string& name : names) {
        GError* error = nullptr;
        const dbus::VariantPtr reply(g_dbus_connection_call_sync(
            bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), nullptr, &error));
        if (!reply) {
            // An error becomes the whole result, even after earlier names were found unowned.
            owned = fail(dbus::takeError(error));
            break;
        }
        gboolean has = FALSE;
        g_variant_get(reply.get(), "(b)", &has);
        if (has != FALSE) {
            owned = true;
            break;
        }
    }
    dbus::closeConnection(std::move(*bus));
    return owned;
}

}  // namespace talvane
