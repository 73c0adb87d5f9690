/*
 * Plays the desktop's notification service on the session bus: it records what clients send and
 * lets a test decide when they get an answer. Calls arrive in onCall on the server's thread, which
 * parks or dispatches them; a Notify goes on to onNotify, which files it, and answerNotify, which
 * gives it an id. The test's thread picks the answering mode, releases held calls, emits signals
 * and reads the records, with mutex_ guarding the records and the mode that both threads touch.
 */
#include "support/FakeNotificationServer.h"

#include <utility>

namespace test {
namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kXml = R"(<node><interface name='org.freedesktop.Notifications'>
  <method name='GetCapabilities'><arg type='as' direction='out'/></method>
  <method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
    <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
    <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>
  <method name='CloseNotification'><arg type='u' direction='in'/></method>
  <method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>
    <arg type='s' direction='out'/><arg type='s' direction='out'/></method>
  <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
  <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
  <signal name='ActivationToken'><arg type='u'/><arg type='s'/></signal>
</interface></node>)";

// Empty when the hint is missing or has another type. The pixel bytes are copied into the image
// before the variants that own them are released.
std::optional<FakeNotificationServer::Image> decodedImage(GVariant* hints) {
    GVariant* value = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"));
    if (!value) return std::nullopt;
    FakeNotificationServer::Image image;
    gboolean alpha = FALSE;
    GVariant* bytes = nullptr;
    g_variant_get(value, "(iiibii@ay)", &image.width, &image.height, &image.rowStride, &alpha, &image.bitsPerSample,
                  &image.channels, &bytes);
    image.hasAlpha = alpha;
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    image.data.assign(data, data + size);
    g_variant_unref(bytes);
    g_variant_unref(value);
    return image;
}

}  // namespace

FakeNotificationServer::FakeNotificationServer(std::vector<std::string> capabilities)
    : capabilities_(std::move(capabilities)) {
    connection_ = connectOwningName(G_BUS_TYPE_SESSION, kInterface, "the fake notification server");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::onCall, nullptr, nullptr, {}};
    // Comes after the connection and the capabilities are in place, since calls can be dispatched
    // as soon as the loop starts.
    object_ = server_.serve(connection_.get(), kPath, node->interfaces[0], &vtable, this);
    g_dbus_node_info_unref(node);
}

FakeNotificationServer::~FakeNotificationServer() {
    // Stopped first, so that no call can join held_ or unanswered_ while they are walked below
    // without the lock.
    server_.stop();
    // Answering is what releases an invocation, and it spares the caller a wait until its own
    // timeout.
    for (const auto& [index, invocation] : held_) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "server gone");
    }
    for (auto* invocation : unanswered_) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "server gone");
    }
    g_dbus_connection_unregister_object(connection_.get(), object_);
    // Pushes the error replies out before the connection goes.
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

// Applies to calls that come in later. Those already held stay held until release or the
// destructor, even if the mode goes back to Prompt.
void FakeNotificationServer::setAnswers(Answers answers) {
    const std::lock_guard lock(mutex_);
    answers_ = answers;
}

void FakeNotificationServer::release() {
    std::vector<std::pair<std::size_t, GDBusMethodInvocation*>> held;
    {
        const std::lock_guard lock(mutex_);
        // The mode and the list change under one lock, so a Notify is either in the list taken
        // here or answered at once; none is left behind in held_.
        answers_ = Answers::Prompt;
        held = std::exchange(held_, {});
    }
    // Done outside the lock, which answerNotify takes itself.
    for (const auto& [index, invocation] : held) answerNotify(index, invocation);
}

// Takes an index because notified_ may have grown and moved its entries since the call was filed.
// With nextId_ at 5, a call replacing 3 is answered 3, while one replacing 0 or 9 gets 5 and
// nextId_ becomes 6.
void FakeNotificationServer::answerNotify(std::size_t index, GDBusMethodInvocation* invocation) {
    std::uint32_t id = 0;
    {
        const std::lock_guard lock(mutex_);
        Notified& call = notified_[index];
        // A replacement keeps the id of the banner it replaces.
        id = call.replacesId != 0 && call.replacesId < nextId_ ? call.replacesId : nextId_++;
        call.id = id;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
}

void FakeNotificationServer::onNotify(GVariant* parameters, GDBusMethodInvocation* invocation) {
    Notified call;
    const gchar *appName = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // The & strings point into parameters and are copied below; the @ values come with references
    // that this method has to drop.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &appName, &call.replacesId, &icon, &summary, &body, &actions,
                  &hints, &call.expireTimeout);
    call.appName = appName;
    call.summary = summary;
    call.body = body;
    GVariantIter iter;
    g_variant_iter_init(&iter, actions);
    const gchar* action = nullptr;
    while (g_variant_iter_next(&iter, "&s", &action)) call.actions.emplace_back(action);
    call.image = decodedImage(hints);
    g_variant_unref(actions);
    g_variant_unref(hints);
    std::size_t index = 0;
    {
        const std::lock_guard lock(mutex_);
        index = notified_.size();
        notified_.push_back(std::move(call));
        // The call is on record by now, so a test can see it in notified() while its answer still
        // waits for release.
        if (answers_ == Answers::Held) {
            held_.emplace_back(index, invocation);
            return;
        }
    }
    answerNotify(index, invocation);
}

void FakeNotificationServer::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto& server = *static_cast<FakeNotificationServer*>(self);
    const std::string name(method);
    {
        const std::lock_guard lock(server.mutex_);
        // Counted before the mode is looked at, so calls that get no answer are included. Never
        // parks calls to every method, whereas Held delays Notify alone.
        ++server.calls_;
        if (server.answers_ == Answers::Never) {
            server.unanswered_.push_back(invocation);
            return;
        }
    }
    if (name == "GetCapabilities") {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& capability : server.capabilities_) g_variant_builder_add(&list, "s", capability.c_str());
        {
            const std::lock_guard lock(server.mutex_);
            ++server.capabilityQueries_;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    } else if (name == "Notify") {
        server.onNotify(parameters, invocation);
    } else if (name == "CloseNotification") {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        {
            const std::lock_guard lock(server.mutex_);
            server.closed_.push_back(id);
        }
        // A null value sends an empty reply, as the method has no out arguments. The id is
        // recorded and announced as closed whether or not a Notify was ever given it.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Reason 3: closed by a call.
        server.emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
    } else {
        // GDBus itself refuses methods that kXml does not declare, so GetServerInformation is what
        // remains here.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    }
}

// With no destination the signal is broadcast, and the flush returns once it is written out. Runs
// on the server's thread for a CloseNotification and on the caller's for the public methods below.
void FakeNotificationServer::emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_.get(), nullptr, kPath, kInterface, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void FakeNotificationServer::actionInvoked(std::uint32_t id, const std::string& key) {
    emit("ActionInvoked", g_variant_new("(us)", id, key.c_str()));
}

void FakeNotificationServer::activationToken(std::uint32_t id, const std::string& token) {
    emit("ActivationToken", g_variant_new("(us)", id, token.c_str()));
}

void FakeNotificationServer::notificationClosed(std::uint32_t id, std::uint32_t reason) {
    emit("NotificationClosed", g_variant_new("(uu)", id, reason));
}

// A copy, since the server's thread may add to the list meanwhile. The entry of a held call gets
// its id only on release.
std::vector<FakeNotificationServer::Notified> FakeNotificationServer::notified() const {
    const std::lock_guard lock(mutex_);
    return notified_;
}

std::vector<std::uint32_t> FakeNotificationServer::closed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
}

// Leaves out the queries parked in Never mode, which calls() does count.
int FakeNotificationServer::capabilityQueries() const {
    const std::lock_guard lock(mutex_);
    return capabilityQueries_;
}

int FakeNotificationServer::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace test
