#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

namespace plat {

class Menu;
class MenuItem;

/// Exports a menu over `com.canonical.dbusmenu` at "/MenuBar", as trays
/// read a status item's menu. The menu is built by the provider when the
/// exporter starts and again each time the host is about to show it. Items
/// keep their ids while a rebuild keeps the menu's shape; a changed shape
/// gives every item a new id, so that a click the host sent for the old
/// menu finds nothing. A click sends the item's action on the next pass of
/// the main loop, as a pick from a pop-up does.
///
/// Thread contract: made, used and destroyed on the main thread, whose
/// GLib context must be the connection's.
class DBusMenuExporter {
public:
    static constexpr const char* kObjectPath = "/MenuBar";
    using Provider = std::function<std::shared_ptr<Menu>()>;

    /// Registered on `connection`; `registered()` says whether the bus took it.
    DBusMenuExporter(GDBusConnection* connection, Provider provider);
    ~DBusMenuExporter();
    DBusMenuExporter(const DBusMenuExporter&) = delete;
    DBusMenuExporter& operator=(const DBusMenuExporter&) = delete;

    bool registered() const { return registration_ != 0; }
    /// Builds the menu again; true, and the hosts told, when it changed.
    bool rebuild();
    std::uint32_t revision() const { return revision_; }

private:
    using Property = std::variant<bool, std::int32_t, std::string>;
    using Properties = std::map<std::string, Property>;
    struct Entry {
        std::shared_ptr<MenuItem> item;
        Properties properties;
        std::vector<std::int32_t> children;
        /// What an item is for, kept across rebuilds with its id.
        std::string role;
    };
    using Entries = std::map<std::int32_t, Entry>;

    void collect(const Menu& menu, std::int32_t parent, Entries& into);
    /// Whether `fresh` has the shape of the current entries, node for node.
    bool sameShape(const Entries& fresh, std::int32_t freshId, std::int32_t id) const;
    /// Takes the fresh items under the current ids; the ids whose
    /// properties changed.
    std::vector<std::int32_t> adopt(Entries& fresh, std::int32_t freshId, std::int32_t id);
    GVariant* layout(std::int32_t id, int depth, const std::vector<std::string>& names) const;
    GVariant* properties(const Entry& entry, const std::vector<std::string>& names) const;
    void click(std::int32_t id) const;
    void emit(const char* signal, GVariant* parameters) const;
    GVariant* property(const std::string& name) const;
    void call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);

    static void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* methodName,
                             GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
    static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char*, const char* propertyName,
                                   GError**, void* self);

    GDBusConnection* const connection_;
    const Provider provider_;
    unsigned registration_ = 0;
    Entries entries_;
    std::int32_t nextId_ = 1;
    std::uint32_t revision_ = 1;
};

}  // namespace plat
