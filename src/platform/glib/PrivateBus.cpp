/*
 * Opens a message bus connection apart from GIO's shared one and claims a name on it, with
 * blocking calls. Failure comes back as an empty connection or false, with the reason copied into
 * `why`; success leaves `why` alone.
 */
#include "platform/glib/PrivateBus.h"

namespace plat {

void BusConnectionClose::operator()(GDBusConnection* connection) const {
    // Closed explicitly, because dropping this reference would not end the connection while
    // something else still held one.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

BusConnection openPrivateBus(GBusType bus, std::string& why) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(bus, nullptr, &error);
    BusConnection connection;
    if (address) {
        connection.reset(g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        g_free(address);
    }
    if (!connection) why = error ? error->message : "no address";
    g_clear_error(&error);
    return connection;
}

bool requestBusName(GDBusConnection* connection, const std::string& name, std::string& why) {
    // With this flag the bus refuses at once when another owns the name, instead of placing this
    // connection in the queue, so the answer below is final.
    constexpr guint32 kDoNotQueue = 4;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        why = error ? error->message : "no answer to RequestName";
        g_clear_error(&error);
        return false;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    constexpr guint32 kPrimaryOwner = 1;
    // Asking again for a name this connection already holds counts as success.
    constexpr guint32 kAlreadyOwner = 4;
    if (answer != kPrimaryOwner && answer != kAlreadyOwner) {
        why = "the name " + name + " is taken";
        return false;
    }
    return true;
}

}  // namespace plat
