/*
 * Plays the portal's side of a request: each method call is answered with the path of a request
 * object, and the outcome follows as a "Response" signal on that path. Calls come in on the
 * serving thread, which records the method names, the session and the bindings, while the test
 * reads them and emits presses from its own thread; `mutex_` guards what both touch. CreateSession
 * has to come before a press in the open session, because its path is what "Activated" carries.
 */
#include "support/FakePortal.h"

namespace test {
namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kXml = R"(<node><interface name='org.freedesktop.portal.GlobalShortcuts'>
  <method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>
  <method name='BindShortcuts'><arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>
    <arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>
  <signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/></signal>
  <property name='version' type='u' access='read'/>
</interface></node>)";

// The "&s" format borrows the string from the dictionary, so it is copied out and may outlive it.
// A missing key and a value that is not a string both give "".
std::string text(GVariant* dictionary, const char* key) {
    const gchar* value = nullptr;
    return g_variant_lookup(dictionary, key, "&s", &value) ? value : "";
}

// ":1.42" as the portal writes it in object paths.
std::string escaped(std::string sender) {
    // ":1.42" becomes "1_42", since a D-Bus path element may hold just letters, digits and
    // underscores.
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return sender;
}

}  // namespace

FakePortal::FakePortal(std::set<std::string> leaveOut) : leaveOut_(std::move(leaveOut)) {
    connection_ = connectOwningName(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", "the fake portal");

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &FakePortal::onCall,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
            // No look at the property's name is needed: `kXml` declares a single property,
            // "version".
            return g_variant_new_uint32(1);
        },
        nullptr,
        {},
    };
    object_ = server_.serve(connection_.get(), kPath, node->interfaces[0], &vtable, this);
    g_dbus_node_info_unref(node);
}

FakePortal::~FakePortal() {
    // Serving stops first, while the connection and the members that `onCall` uses still exist.
    server_.stop();
    g_dbus_connection_unregister_object(connection_.get(), object_);
}

void FakePortal::answer(GDBusMethodInvocation* invocation, const std::string& sender, const std::string& token,
                        GVariant* results) {
    // Sender ":1.42" with token "t1" gives "/org/freedesktop/portal/desktop/request/1_42/t1". The
    // token is the caller's own, so it can work out this path and subscribe to it before it calls.
    const std::string request = std::string(kPath) + "/request/" + escaped(sender) + "/" + token;
    // The reply goes out before the signal on the same connection, so the caller has the request's
    // path before the outcome arrives. This also uses up the invocation.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    // Sent to the caller alone. The 0 is the portal's code for success, and "@a{sv}" takes over
    // the floating `results`.
    g_dbus_connection_emit_signal(connection_.get(), sender.c_str(), request.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", 0u, results), nullptr);
}

void FakePortal::onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto& portal = *static_cast<FakePortal*>(self);
    const std::string name(method);
    {
        const std::lock_guard lock(portal.mutex_);
        portal.calls_.push_back(name);
    }
    GVariantDict results;
    g_variant_dict_init(&results, nullptr);
    // The options are the last argument of both methods: child 0 of CreateSession's one argument,
    // child 3 of BindShortcuts' four.
    GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const std::string token = text(options, "handle_token");
    if (name == "CreateSession") {
        const std::string session =
            std::string(kPath) + "/session/" + escaped(sender) + "/" + text(options, "session_handle_token");
        {
            const std::lock_guard lock(portal.mutex_);
            portal.session_ = session;
        }
        g_variant_dict_insert(&results, "session_handle", "s", session.c_str());
    } else {
        // BindShortcuts is the one other method in `kXml`; its child 1 is the list of shortcuts.
        GVariant* asked = g_variant_get_child_value(parameters, 1);
        GVariantBuilder granted;
        g_variant_builder_init(&granted, G_VARIANT_TYPE("a(sa{sv})"));
        std::map<std::string, std::pair<std::string, std::string>> bound;
        GVariantIter iter;
        g_variant_iter_init(&iter, asked);
        const gchar* id = nullptr;
        GVariant* properties = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            // Every shortcut asked is recorded, while the response lists just those granted. With
            // "next" left out, asking for "play" and "next" records both and grants "play".
            bound[id] = {text(properties, "preferred_trigger"), text(properties, "description")};
            if (!portal.leaveOut_.contains(id)) g_variant_builder_add(&granted, "(s@a{sv})", id, properties);
            g_variant_unref(properties);
        }
        // `id` points into `asked`, so this waits until the loop is done.
        g_variant_unref(asked);
        g_variant_dict_insert_value(&results, "shortcuts", g_variant_builder_end(&granted));
        // The finished map goes in as a whole and before the answer, so a caller that has its
        // response finds the new bindings in `lastBound`.
        const std::lock_guard lock(portal.mutex_);
        portal.bound_ = std::move(bound);
    }
    g_variant_unref(options);
    portal.answer(invocation, sender, token, g_variant_dict_end(&results));
}

void FakePortal::activate(const std::string& name, bool otherSession) {
    std::string session;
    {
        const std::lock_guard lock(mutex_);
        // The other path has "other" where a session made here has the escaped sender, such as
        // "1_42". `session_` is empty until CreateSession, and an empty string is no valid object
        // path for the "o" below.
        session = otherSession ? std::string(kPath) + "/session/other/x" : session_;
    }
    g_dbus_connection_emit_signal(connection_.get(), nullptr, kPath, kInterface, "Activated",
                                  g_variant_new("(ost@a{sv})", session.c_str(), name.c_str(), guint64{0},
                                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                  nullptr);
    // Waits until the signal has been written out, so it does not linger in the send queue after
    // the return.
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

std::vector<std::string> FakePortal::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::map<std::string, std::pair<std::string, std::string>> FakePortal::lastBound() const {
    const std::lock_guard lock(mutex_);
    return bound_;
}

}  // namespace test
