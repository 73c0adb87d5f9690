/*
 * Carries the application interface over the session bus in both directions. The running program
 * opens a connection, registers its object, then requests the name; calls that arrive are turned
 * into a list of URIs for the handler and answered once it returns. A later start calls the same
 * object through handOver, repeating the call while the name has no owner. Both ends derive the
 * object path from the bus name, so the name is all they need to share.
 */
#include "platform/instance/ApplicationBusService.h"

#include "platform/glib/GLibLoopSource.h"
#include "platform/glib/PrivateBus.h"
#include "platform/instance/StoppableWait.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>

namespace plat {
namespace {

constexpr const char* kInterface = "org.freedesktop.Application";

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="hint" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

// How often a later start asks again while the first has its lock but not
// yet its name.
constexpr std::chrono::milliseconds kOwnerPoll{50};

// Parsed once and kept for the life of the process, because the returned interface belongs to the
// node.
GDBusInterfaceInfo* interfaceInfo() {
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return g_dbus_node_info_lookup_interface(info, kInterface);
}

// The element type is spelled out because an empty array has no child to take it from. The result
// is a floating reference, which the enclosing g_variant_new takes over.
GVariant* emptyPlatformData() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

// Frees the error and sets the caller's pointer to null; `otherwise` stands in when no error was
// set.
std::string takeMessage(GError*& error, const char* otherwise) {
    std::string message = error ? error->message : otherwise;
    g_clear_error(&error);
    return message;
}

}  // namespace

// For example, "a.b.App" becomes "/a/b/App".
std::string ApplicationBusService::objectPath(const std::string& busName) {
    std::string path = "/" + busName;
    std::replace(path.begin(), path.end(), '.', '/');
    return path;
}

std::unique_ptr<ApplicationBusService> ApplicationBusService::publish(const std::string& busName, OpenHandler handler,
                                                                      std::string& why) {
    auto connection = openPrivateBus(G_BUS_TYPE_SESSION, why);
    if (!connection) return nullptr;
    // The program lives on when the bus goes away; GDBus would end the process.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    std::unique_ptr<ApplicationBusService> service(
        new ApplicationBusService(busName, std::move(handler), std::move(connection)));
    // On failure the destructor undoes as much as was done: it unregisters the object if that step
    // succeeded, and releases no name.
    if (!service->registerAndOwn(why)) return nullptr;
    return service;
}

ApplicationBusService::ApplicationBusService(std::string busName, OpenHandler handler, BusConnection connection)
    : busName_(std::move(busName)),
      handler_(std::move(handler)),
      loop_(std::make_unique<GLibLoopSource>()),
      connection_(std::move(connection)) {}

ApplicationBusService::~ApplicationBusService() {
    if (owned_) {
        // Given up before the connection closes, so that a successor that
        // asks for the name at once finds it free.
        if (GVariant* reply = g_dbus_connection_call_sync(
                connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ReleaseName", g_variant_new("(s)", busName_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                -1, nullptr, nullptr)) {
            g_variant_unref(reply);
        }
    }
    // The registration holds a bare pointer to this object, so it has to end before the object
    // does.
    if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
}

bool ApplicationBusService::registerAndOwn(std::string& why) {
    // GLib copies the table, so a local one will do. The property callbacks stay null, as the
    // interface declares no properties.
    GDBusInterfaceVTable table{};
    table.method_call = &ApplicationBusService::onMethodCall;
    GError* error = nullptr;
    // Served before the name is owned, so that a call that follows the name
    // at once finds the object.
    registration_ = g_dbus_connection_register_object(connection_.get(), objectPath(busName_).c_str(), interfaceInfo(),
                                                      &table, this, nullptr, &error);
    if (!registration_) {
        why = takeMessage(error, "registration failed");
        return false;
    }
    if (!requestBusName(connection_.get(), busName_, why)) return false;
    owned_ = true;
    return true;
}

// Runs the handler before it replies, so the caller's blocking call lasts as long as the handler
// does. GDBus has already checked the arguments against the introspection data, which is why they
// are unpacked without a type test.
void ApplicationBusService::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                         const char* methodName, GVariant* parameters,
                                         GDBusMethodInvocation* invocation, void* self) {
    const auto& service = *static_cast<ApplicationBusService*>(self);
    const std::string method = methodName;
    if (method == "Activate") {
        service.handler_({});
    } else if (method == "Open") {
        GVariantIter* iter = nullptr;
        const char* hint = nullptr;
        GVariant* platformData = nullptr;
        // "as" yields an iterator to free and "@" a reference to release, while "&s" only borrows
        // from `parameters`.
        g_variant_get(parameters, "(as&s@a{sv})", &iter, &hint, &platformData);
        std::vector<std::string> uris;
        const char* uri = nullptr;
        while (g_variant_iter_next(iter, "&s", &uri)) uris.emplace_back(uri);
        g_variant_iter_free(iter);
        g_variant_unref(platformData);
        // An empty list still asks for something: the program comes forward.
        service.handler_(uris);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "the program has no actions");
        // An invocation is answered exactly once, so this branch must not reach the return value
        // below.
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

std::optional<std::string> ApplicationBusService::handOver(GDBusConnection* connection, const std::string& busName,
                                                           const std::vector<std::string>& uris,
                                                           std::chrono::milliseconds timeout, std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string path = objectPath(busName);
    const std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable(g_cancellable_new(), g_object_unref);
    // Lets a stop request break off a call that is already blocking. A stop asked for earlier runs
    // the callback right here, so the first call fails at once. Declared after the cancellable, so
    // it is gone before the cancellable is released.
    const std::stop_callback cancelOnStop(stop, [&] { g_cancellable_cancel(cancellable.get()); });
    for (;;) {
        // Built anew in every round, because the call consumes the floating value.
        GVariant* parameters;
        if (uris.empty()) {
            parameters = g_variant_new("(@a{sv})", emptyPlatformData());
        } else {
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
            for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
            parameters = g_variant_new("(ass@a{sv})", &list, "", emptyPlatformData());
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        GError* error = nullptr;
        // Without auto-start the bus reports a missing owner instead of launching a program for
        // the name. The time left is raised to at least 1 ms, since GDBus reads -1 as its default
        // timeout rather than as "already late".
        GVariant* reply = g_dbus_connection_call_sync(
            connection, busName.c_str(), path.c_str(), kInterface, uris.empty() ? "Activate" : "Open", parameters,
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(std::max<std::int64_t>(left.count(), 1)),
            cancellable.get(), &error);
        if (reply) {
            g_variant_unref(reply);
            return std::nullopt;
        }
        const bool noOwnerYet = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        // Only a missing owner is worth another try; a timeout or a cancelled call ends here. So
        // does a pause that would reach the deadline: with a 200 ms timeout and calls that take no
        // time, tries fall at 0, 50, 100 and 150 ms, and the last one returns its error.
        if (!noOwnerYet || std::chrono::steady_clock::now() + kOwnerPoll >= deadline) {
            return takeMessage(error, "no answer");
        }
        g_clear_error(&error);
        if (!waitUnlessStopped(stop, kOwnerPoll)) return "stopped while waiting for the running program";
    }
}

}  // namespace plat
