#pragma once

#include "support/BusObjectThread.h"

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace test {

/// A desktop's tray as a test serves it on the session bus: it owns
/// "org.kde.StatusNotifierWatcher", records the items that register, and,
/// as the tray's host, calls the items and collects their signals. Its
/// calls are made on a thread of their own while the main run loop turns,
/// so that items served on the main loop answer them.
class FakeStatusNotifierWatcher {
public:
    /// One signal an item or its menu sent.
    struct Signal {
        std::string sender;
        std::string member;
        /// The arguments as GVariant text.
        std::string arguments;
    };

    /// One item below a menu's root, as GetLayout gives it.
    struct MenuItem {
        std::int32_t id = 0;
        /// Its properties: texts as they are, other values as GVariant text.
        std::map<std::string, std::string> properties;
        /// The label, or the type of an item without one (a separator).
        std::string title() const;
    };

    FakeStatusNotifierWatcher();
    ~FakeStatusNotifierWatcher();
    FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
    FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

    /// The service names registered, in order (repeats included).
    std::vector<std::string> registrations() const;
    std::vector<Signal> signals() const;
    /// How many signals named `member` arrived.
    int count(const std::string& member) const;

    /// Calls `method` of the object at `path` of `service`; the reply (owned
    /// by the caller), or nullptr with the error's text in `error`.
    GVariant* call(const std::string& service, const std::string& path, const std::string& interface,
                   const std::string& method, GVariant* parameters, std::string* error = nullptr) const;
    /// A property through org.freedesktop.DBus.Properties.Get, unwrapped; nullptr when refused.
    GVariant* property(const std::string& service, const std::string& path, const std::string& interface,
                       const std::string& name) const;
    /// The items below the root of the menu at `path` of `service`; none
    /// when it does not answer.
    std::vector<MenuItem> menuItems(const std::string& service, const std::string& path = "/MenuBar") const;
    /// Whether `name` has an owner on the bus.
    bool hasOwner(const std::string& name) const;

private:
    static void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                                gpointer self);
    static void onSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
                         GVariant* parameters, gpointer self);

    guint object_ = 0;
    guint subscription_ = 0;
    BusObjectThread server_;
    // Closed before the server's context goes.
    plat::BusConnection connection_;

    mutable std::mutex mutex_;
    std::vector<std::string> registrations_;
    std::vector<Signal> signals_;
};

}  // namespace test
