#include "platform/bluetooth/BluetoothChannelMonitor.h"

#include "platform/glib/GLibLoopThread.h"
#include "platform/glib/PrivateBus.h"

#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemLog.h"

#include <gio/gio.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace plat {
namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr int kBluezCallTimeoutMs = 5000;

/// A connected device; the reader thread closes it when "Connected" turns
/// false or the device object goes away.
class BluezChannel final : public BluetoothChannel {
public:
    bool isOpen() const override { return connected_.load(); }
    void close() { connected_.store(false); }

private:
    std::atomic<bool> connected_{true};
};

/// BlueZ's devices on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set): a
/// device whose "Connected" turns true is an opened link. The bus is read on
/// a thread of this object's own, joined when it goes.
class BluezChannelMonitor final : public BluetoothChannelMonitor {
public:
    explicit BluezChannelMonitor(BusConnection connection);
    ~BluezChannelMonitor() override;
    BluezChannelMonitor(const BluezChannelMonitor&) = delete;
    BluezChannelMonitor& operator=(const BluezChannelMonitor&) = delete;

    void registerForChannelOpenNotifications(Handler handler) override;

private:
    void propertiesChanged(const std::string& path, GVariant* parameters);
    void interfacesRemoved(GVariant* parameters);

    guint changes_ = 0;
    guint removals_ = 0;
    GLibLoopThread reader_;
    // Closed before the reader's context goes.
    BusConnection connection_;
    std::shared_ptr<Handler> handler_;  // main thread

    // Shared with the reader thread.
    std::mutex mutex_;
    std::weak_ptr<Handler> liveHandler_;
    std::map<std::string, std::shared_ptr<BluezChannel>> channels_;  // by device path
};

BluezChannelMonitor::BluezChannelMonitor(BusConnection connection) : connection_(std::move(connection)) {
    // Signals are delivered on the context that is the thread default when
    // subscribing: this object's, which only the reader runs.
    reader_.attach([this] {
        changes_ = g_dbus_connection_signal_subscribe(
            connection_.get(), kBluez, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr, kDevice,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* parameters,
               gpointer self) { static_cast<BluezChannelMonitor*>(self)->propertiesChanged(path, parameters); },
            this, nullptr);
        removals_ = g_dbus_connection_signal_subscribe(
            connection_.get(), kBluez, "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer self) { static_cast<BluezChannelMonitor*>(self)->interfacesRemoved(parameters); },
            this, nullptr);
    });
    // The bus handles messages in order: once this answers, the match rules
    // above are in place and no change that follows is missed.
    if (GVariant* id = g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                   G_DBUS_CALL_FLAGS_NONE, kBluezCallTimeoutMs, nullptr, nullptr)) {
        g_variant_unref(id);
    }
    reader_.start();
}

BluezChannelMonitor::~BluezChannelMonitor() {
    reader_.stop();
    g_dbus_connection_signal_unsubscribe(connection_.get(), changes_);
    g_dbus_connection_signal_unsubscribe(connection_.get(), removals_);
}

void BluezChannelMonitor::registerForChannelOpenNotifications(Handler handler) {
    handler_ = std::make_shared<Handler>(std::move(handler));
    const std::lock_guard lock(mutex_);
    liveHandler_ = handler_;
}

void BluezChannelMonitor::propertiesChanged(const std::string& path, GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* interface = nullptr;
    GVariant* changed = nullptr;
    g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
    gboolean connected = FALSE;
    const bool told = g_variant_lookup(changed, "Connected", "b", &connected);
    g_variant_unref(changed);
    if (std::string(interface) != kDevice || !told) return;

    const std::lock_guard lock(mutex_);
    if (const auto it = channels_.find(path); it != channels_.end()) {
        it->second->close();
        channels_.erase(it);
    }
    if (!connected) return;
    auto channel = std::make_shared<BluezChannel>();
    channels_[path] = channel;
    RunLoop::main().perform([handler = liveHandler_, channel] {
        if (const auto live = handler.lock(); live && *live) (*live)(channel);
    });
}

void BluezChannelMonitor::interfacesRemoved(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oas)"))) return;
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    g_variant_get(parameters, "(&o@as)", &path, &interfaces);
    bool device = false;
    GVariantIter iter;
    g_variant_iter_init(&iter, interfaces);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) device = device || std::string(name) == kDevice;
    g_variant_unref(interfaces);
    if (!device) return;
    // The device went away: its "Connected" can no longer be read, so its link counts as closed.
    const std::lock_guard lock(mutex_);
    if (const auto it = channels_.find(path); it != channels_.end()) {
        it->second->close();
        channels_.erase(it);
    }
}

}  // namespace

std::unique_ptr<BluetoothChannelMonitor> BluetoothChannelMonitor::system() {
    std::string why;
    auto connection = openPrivateBus(G_BUS_TYPE_SYSTEM, why);
    if (!connection) {
        systemLog("bluetooth: no system bus: " + why);
        return nullptr;
    }
    return std::make_unique<BluezChannelMonitor>(std::move(connection));
}

}  // namespace plat
