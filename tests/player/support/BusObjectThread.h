#pragma once

#include "platform/glib/GLibLoopThread.h"
#include "platform/glib/PrivateBus.h"

#include <gio/gio.h>

#include <stdexcept>
#include <string>

namespace test {

/// A connection of its own to `bus`; throws naming `who` when the bus
/// cannot be reached.
inline plat::BusConnection connectToBus(GBusType bus, const std::string& who) {
    std::string why;
    auto connection = plat::openPrivateBus(bus, why);
    if (!connection) throw std::runtime_error(who + " cannot reach its bus: " + why);
    return connection;
}

/// Owns `name` on `connection` (replacing an owner that allows it); throws
/// naming `who` when it cannot.
inline void ownName(GDBusConnection* connection, const char* name, const std::string& who) {
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!owned) throw std::runtime_error(who + " cannot own its name");
    g_variant_unref(owned);
}

/// A connection of its own to `bus` that owns `name`, as a fake service
/// needs; throws naming `who` when the bus cannot be reached or the name
/// not owned.
inline plat::BusConnection connectOwningName(GBusType bus, const char* name, const std::string& who) {
    auto connection = connectToBus(bus, who);
    ownName(connection.get(), name, who);
    return connection;
}

/// Serves the object of a test's fake bus service from a GLib loop on a
/// thread of its own. The owner stops it before taking the object off the
/// bus; the destructor stops it too.
class BusObjectThread {
public:
    /// Runs `body` with the loop's context as the thread default, so that
    /// what it subscribes is dispatched there too; before `serve` only.
    void attach(const std::function<void()>& body) { loop_.attach(body); }

    /// Registers the object and starts serving its calls; 0 when the bus
    /// refused it.
    guint serve(GDBusConnection* connection, const char* path, GDBusInterfaceInfo* interface,
                const GDBusInterfaceVTable* vtable, gpointer self) {
        guint object = 0;
        // Calls are dispatched on the context that is the thread default now.
        loop_.attach([&] {
            object = g_dbus_connection_register_object(connection, path, interface, vtable, self, nullptr, nullptr);
        });
        loop_.start();
        return object;
    }

    void stop() { loop_.stop(); }

private:
    plat::GLibLoopThread loop_;
};

}  // namespace test
