#include "platform/glib/PrivateBus.h"

namespace plat {

void BusConnectionClose::operator()(GDBusConnection* connection) const {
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

}  // namespace plat
