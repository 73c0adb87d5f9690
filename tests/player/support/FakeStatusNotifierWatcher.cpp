/*
 * Serves the watcher object and, over the same connection, acts as the tray that questions the
 * items. Registrations and signals arrive on the serving thread and are kept under `mutex_` for
 * the test to read. Questions go the other way: `property`, `menuItems` and `hasOwner` all pass
 * through `call`, which blocks a helper thread on the bus while the main run loop keeps turning.
 * The signal subscription and the object are in place before the bus name is taken, so an item
 * that reacts to the name finds both.
 */
#include "support/FakeStatusNotifierWatcher.h"

#include "platform/runloop/RunLoop.h"

#include <future>
#include <stdexcept>

namespace test {

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// The node is parsed on first use and kept for the life of the process, so the interface pointer
// inside it stays valid for every watcher.
GDBusInterfaceInfo* watcherInterface() {
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node->interfaces[0];
}

}  // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher()
    : connection_(connectToBus(G_BUS_TYPE_SESSION, "the fake tray")) {
    // GDBus delivers signals to the thread-default context in which the subscription was made, so
    // it is made through the server and not directly in the constructor.
    server_.attach([this] {
        // With all filters null this matches any sender, path and member. `signals_` can therefore
        // hold signals that no item sent; `sender` tells them apart.
        subscription_ = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, this, nullptr);
    });
    static const GDBusInterfaceVTable vtable{&onCall, &onProperty, nullptr, {}};
    object_ = server_.serve(connection_.get(), "/StatusNotifierWatcher", watcherInterface(), &vtable, this);
    // Id 0 means that the registration failed; the name is then not taken.
    if (!object_) throw std::runtime_error("the fake tray's watcher was refused");
    // Named only once it answers: an item registers the moment the name
    // appears, and a call that finds no object yet is not made again.
    ownName(connection_.get(), kName, "the fake tray");
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
    // Ends the delivery of calls and signals, which write into this object, before the
    // subscription and the registration are dropped.
    server_.stop();
    g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
    g_dbus_connection_unregister_object(connection_.get(), object_);
}

std::vector<std::string> FakeStatusNotifierWatcher::registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

std::vector<FakeStatusNotifierWatcher::Signal> FakeStatusNotifierWatcher::signals() const {
    std::lock_guard lock(mutex_);
    return signals_;
}

int FakeStatusNotifierWatcher::count(const std::string& member) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& signal : signals_) n += signal.member == member;
    return n;
}

GVariant* FakeStatusNotifierWatcher::call(const std::string& service, const std::string& path,
                                          const std::string& interface, const std::string& method, GVariant* parameters,
                                          std::string* error) const {
    // Takes ownership of a floating variant, so callers can pass `g_variant_new(...)` inline. The
    // reference lasts until the helper thread is done and is dropped below.
    if (parameters) g_variant_ref_sink(parameters);
    // The async policy matters: a deferred task would not start by itself, and the poll below
    // would not see it become ready. The lambda borrows the arguments by reference, which holds
    // because `reply.get()` waits for it.
    auto reply = std::async(std::launch::async, [&]() -> std::pair<GVariant*, std::string> {
        GError* failure = nullptr;
        // The call gives up after 10 seconds, well inside the 30 seconds of the loop below, so a
        // silent item ends in an error text from GDBus.
        GVariant* answer = g_dbus_connection_call_sync(connection_.get(), service.c_str(), path.c_str(),
                                                       interface.c_str(), method.c_str(), parameters, nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
        std::string text = failure ? failure->message : "";
        g_clear_error(&failure);
        return {answer, text};
    });
    // Waiting for zero seconds just polls. A blocking wait here would stop the main loop, and an
    // item served on it could not answer until the call timed out.
    plat::RunLoop::main().runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                   std::chrono::seconds(30));
    const auto [answer, text] = reply.get();
    if (parameters) g_variant_unref(parameters);
    // Also written on success, as an empty string, so a text from an earlier call does not stay
    // behind.
    if (error) *error = text;
    return answer;
}

GVariant* FakeStatusNotifierWatcher::property(const std::string& service, const std::string& path,
                                              const std::string& interface, const std::string& name) const {
    GVariant* reply = call(service, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface.c_str(), name.c_str()));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // Unpacking "v" gives a new reference, so the value outlives the reply and the caller has to
    // release it.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

namespace {

// Strings and object paths are returned bare, because printing would put quotes around them: the
// label Play would become 'Play'. Other types are printed without type annotations, so a boolean
// gives "true" and an int32 gives "5".
std::string text(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        return g_variant_get_string(value, nullptr);
    }
    gchar* printed = g_variant_print(value, false);
    std::string out = printed;
    g_free(printed);
    return out;
}

}  // namespace

std::string FakeStatusNotifierWatcher::MenuItem::title() const {
    // The order is the preference. Properties with just type "separator" give "separator"; a label
    // that is present wins even when it is empty.
    for (const char* key : {"label", "type"}) {
        if (const auto found = properties.find(key); found != properties.end()) return found->second;
    }
    return "";
}

std::vector<FakeStatusNotifierWatcher::MenuItem> FakeStatusNotifierWatcher::menuItems(const std::string& service,
                                                                                      const std::string& path) const {
    // Parent 0 is the menu's root, depth -1 asks for all levels, and the empty name list asks for
    // all properties.
    GVariant* reply = call(service, path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    std::vector<MenuItem> items;
    if (!reply) return items;
    // The reply is a revision followed by the layout, and a layout is id, properties, children:
    // hence child 1 here and child 2 below.
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        // The children sit in an array of variants, so each has to be unboxed before its id and
        // properties can be read.
        GVariant* child = g_variant_get_variant(boxed);
        MenuItem item;
        GVariant* properties = nullptr;
        // The null skips the item's own children, so submenus deeper down are not reported.
        g_variant_get(child, "(i@a{sv}av)", &item.id, &properties, nullptr);
        GVariantIter iter;
        g_variant_iter_init(&iter, properties);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // The key is borrowed and copied by the map; the value is a new reference on each round
        // and is released in the body.
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            item.properties[key] = text(value);
            g_variant_unref(value);
        }
        g_variant_unref(properties);
        items.push_back(std::move(item));
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return items;
}

bool FakeStatusNotifierWatcher::hasOwner(const std::string& name) const {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", name.c_str()));
    if (!reply) return false;
    // "b" writes a gboolean, which is as wide as an int, so the address of a C++ bool would not
    // do.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

void FakeStatusNotifierWatcher::onCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                       gpointer self) {
    auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
    const gchar* service = nullptr;
    // Both methods take a single string, so it can be read before the method is known. It points
    // into `parameters`.
    g_variant_get(parameters, "(&s)", &service);
    if (std::string(method) == "RegisterStatusNotifierItem") {
        {
            std::lock_guard lock(watcher->mutex_);
            watcher->registrations_.emplace_back(service);
        }
        // Sent after the lock is released and ahead of the reply, so a caller that listens gets
        // the signal before its call returns.
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", kName,
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
    }
    // Null stands for an empty reply. A host's registration needs nothing more, but without it the
    // caller would wait for its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeStatusNotifierWatcher::onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar* name, GError**, gpointer self) {
    auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
    const std::string property(name);
    // Reports a host from the start, since this class plays that part itself.
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(true);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    // What remains is the list of items, the third property declared. The builder is given its
    // type, so an empty list is still a valid "as".
    std::lock_guard lock(watcher->mutex_);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& service : watcher->registrations_) g_variant_builder_add(&items, "s", service.c_str());
    return g_variant_builder_end(&items);
}

void FakeStatusNotifierWatcher::onSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                         const gchar* member, GVariant* parameters, gpointer self) {
    auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
    // Prints the whole argument tuple, so a single string x is kept as "('x',)".
    gchar* text = g_variant_print(parameters, false);
    std::lock_guard lock(watcher->mutex_);
    watcher->signals_.push_back({sender ? sender : "", member, text});
    g_free(text);
}

}  // namespace test
