/*
 * Puts one device on the system bus and lets a test change it. The constructor takes the name and
 * registers the object; after that the server's thread answers property reads from connected_,
 * while setConnected and remove announce changes from the caller's thread through emit.
 */
#include "support/FakeBluez.h"

namespace test {
namespace {

constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kXml = R"(<node><interface name='org.bluez.Device1'>
  <property name='Connected' type='b' access='read'/>
</interface></node>)";

}  // namespace

FakeBluez::FakeBluez() {
    connection_ = connectOwningName(G_BUS_TYPE_SYSTEM, "org.bluez", "the fake BlueZ");

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        nullptr,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer self) {
            return g_variant_new_boolean(static_cast<FakeBluez*>(self)->connected_.load());
        },
        nullptr,
        {},
    };
    object_ = server_.serve(connection_.get(), kDevicePath, node->interfaces[0], &vtable, this);
    // The registration holds its own reference to the interface, so the parsed node can go.
    g_dbus_node_info_unref(node);
}

FakeBluez::~FakeBluez() {
    // Stopped first, as the getter reads connected_ through the raw pointer to this object.
    server_.stop();
    if (object_) g_dbus_connection_unregister_object(connection_.get(), object_);
}

void FakeBluez::setConnected(bool connected) {
    // Stored before the signal goes out, so a client that reads the property on hearing it gets
    // the new value.
    connected_.store(connected);
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "Connected", g_variant_new_boolean(connected));
    emit(kDevicePath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new("(sa{sv}as)", kDevice, &changed, nullptr));
}

void FakeBluez::remove() {
    if (object_) g_dbus_connection_unregister_object(connection_.get(), object_);
    // Zero keeps the destructor from unregistering the object a second time.
    object_ = 0;
    const gchar* interfaces[] = {kDevice, "org.freedesktop.DBus.Properties", nullptr};
    emit("/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved",
         g_variant_new("(o^as)", kDevicePath, interfaces));
}

void FakeBluez::emit(const char* path, const char* interface, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_.get(), nullptr, path, interface, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

}  // namespace test
