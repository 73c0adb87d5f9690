/*
 * Asks the desktop portal over D-Bus to bind global shortcuts and passes their presses to a
 * handler on the main run loop. Opening connects, probes the interface, starts the reader thread
 * and then creates the session, in that order because each portal request waits for a signal the
 * reader delivers. Registering a key sends the whole wanted list again and rebuilds the table of
 * bound names from the answer. The wanted list belongs to the main thread; the session, answers,
 * bound names and handler reference are shared with the reader under one mutex.
 */
#include "platform/hotkey/PortalHotKeys.h"

#include "platform/glib/GLibLoopThread.h"
#include "platform/glib/PrivateBus.h"

#include "platform/keyboard/KeyboardLayout.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemLog.h"

#include <gio/gio.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace plat {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int kCallTimeoutMs = 5000;
// Binding may wait for the user to approve the shortcuts in a dialog.
constexpr auto kResponseTimeout = std::chrono::seconds(60);

struct VariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantRef = std::unique_ptr<GVariant, VariantDeleter>;

struct Response {
    // Starts as non-zero, which createSession and bind take for failure; the signal overwrites it.
    guint32 code = 2;
    VariantRef results;
};

// Takes a string or an object path, since g_variant_get_string reads both; a missing key or
// another type gives an empty string.
std::string lookupText(GVariant* dictionary, const char* key) {
    const VariantRef value(g_variant_lookup_value(dictionary, key, nullptr));
    if (!value || !(g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
                    g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
        return {};
    }
    return g_variant_get_string(value.get(), nullptr);
}

}  // namespace

// Modifiers come in a fixed order before the key: code 49 with mask 0x1800 (0x1000 and 0x800)
// gives "CTRL+ALT+space", and mask 0 gives the bare name. Codes other than the five listed take
// their character from the current keyboard layout, so the result can change with the layout.
std::string portalTrigger(int code, unsigned mask) {
    std::string key;
    switch (code) {
        case 49: key = "space"; break;
        case 123: key = "Left"; break;
        case 124: key = "Right"; break;
        case 125: key = "Down"; break;
        case 126: key = "Up"; break;
        default:
            if (code >= 0 && code < KeyboardLayout::kKeyCount) {
                const auto c = KeyboardLayout::current().character(static_cast<std::uint16_t>(code));
                // std::isalnum is undefined for negative values, hence the cast. Punctuation
                // leaves the name empty, and bind then sends no preferred trigger.
                if (c && std::isalnum(static_cast<unsigned char>(*c))) key = *c;
            }
    }
    if (key.empty()) return {};
    std::string trigger;
    if (mask & 0x1000) trigger += "CTRL+";
    if (mask & 0x800) trigger += "ALT+";
    if (mask & 0x200) trigger += "SHIFT+";
    if (mask & 0x100) trigger += "LOGO+";
    return trigger + key;
}

struct PortalHotKeys::Bus {
    GLibLoopThread reader;
    // Closed before the reader's context goes.
    BusConnection connection;
    guint responses = 0;
    guint activations = 0;

    // Shared with the reader thread.
    std::mutex mutex;
    std::condition_variable answered;
    // Keyed by the request's object path and held until request() takes them, so an answer that
    // comes before the wait is not lost.
    std::map<std::string, Response> answers;
    std::string session;
    std::map<std::string, int> bound;  // shortcut name to id
    // Weak, so that a press still queued on the main loop finds nothing once the handler has been
    // removed or replaced.
    std::weak_ptr<Handler> handler;

    // Main thread only.
    std::map<Registration, HotKeyRequest> wanted;
    Registration next = 1;
    unsigned tokens = 0;

    explicit Bus(BusConnection bus) : connection(std::move(bus)) {}
    ~Bus();

    void start();
    // Counts up, so the tokens of one Bus differ: createSession uses "plimo1" and "plimo2", the
    // first bind "plimo3".
    std::string token() { return "plimo" + std::to_string(++tokens); }
    std::optional<Response> request(const char* method, GVariant* parameters);
    bool createSession();
    /// Binds every wanted shortcut; the names the portal answered, or nothing on failure.
    std::optional<std::set<std::string>> bind();
};

PortalHotKeys::Bus::~Bus() {
    // The reader stops first, so that no signal callback uses this object while it is taken apart.
    // The ids are still zero when open() gives up before start().
    reader.stop();
    if (responses) g_dbus_connection_signal_unsubscribe(connection.get(), responses);
    if (activations) g_dbus_connection_signal_unsubscribe(connection.get(), activations);
}

void PortalHotKeys::Bus::start() {
    // Signals are delivered on the context that is the thread default when
    // subscribing: this object's, which only the reader runs.
    reader.attach([this] {
        // No object path is given to match: a request's path is known only from the call's reply,
        // and the answer may be here before the caller has read that.
        responses = g_dbus_connection_signal_subscribe(
            connection.get(), kPortal, "org.freedesktop.portal.Request", "Response", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                // g_variant_get needs a value of the matching type, and the subscription does not
                // filter by argument types.
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
                auto& bus = *static_cast<Bus*>(data);
                Response response;
                GVariant* results = nullptr;
                // The "@" format gives a reference of its own, which the response's VariantRef
                // takes over.
                g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
                response.results.reset(results);
                {
                    const std::lock_guard lock(bus.mutex);
                    bus.answers[path] = std::move(response);
                }
                bus.answered.notify_all();
            },
            this, nullptr);
        activations = g_dbus_connection_signal_subscribe(
            connection.get(), kPortal, kInterface, "Activated", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
                auto& bus = *static_cast<Bus*>(data);
                const gchar* session = nullptr;
                const gchar* name = nullptr;
                g_variant_get_child(parameters, 0, "&o", &session);
                g_variant_get_child(parameters, 1, "&s", &name);
                const std::lock_guard lock(bus.mutex);
                const auto it = bus.bound.find(name);
                // A press of another session, or of a name no longer bound, ends here.
                if (bus.session != session || it == bus.bound.end()) return;
                RunLoop::main().perform([handler = bus.handler, id = it->second] {
                    // The locked pointer keeps the handler alive for the length of the call, even
                    // if the handler removes itself meanwhile.
                    if (const auto live = handler.lock(); live && *live) (*live)(id);
                });
            },
            this, nullptr);
    });
    reader.start();
}

// Makes one blocking call of the portal's two steps: the method returns a request path, and the
// result follows as a Response signal that the reader stores under that path. It can block for 5
// seconds on the reply and then 60 on the signal. Nothing comes back when either step fails; a
// refusal does come back, as a non-zero code. The mutex must not be held by the caller.
std::optional<Response> PortalHotKeys::Bus::request(const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection.get(), kPortal, kPath, kInterface, method, parameters,
                                    G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        systemLog(std::string("hot-key portal: ") + method + " failed: " + error->message);
        g_error_free(error);
        return std::nullopt;
    }
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // The handle points into the reply, so it is copied before the reply is released.
    const std::string path(handle);
    g_variant_unref(reply);
    std::unique_lock lock(mutex);
    // The predicate is tested before the first sleep, so an answer already stored is taken at
    // once.
    if (!answered.wait_for(lock, kResponseTimeout, [&] { return answers.contains(path); })) {
        systemLog(std::string("hot-key portal: no answer to ") + method);
        return std::nullopt;
    }
    return std::move(answers.extract(path).mapped());
}

bool PortalHotKeys::Bus::createSession() {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token().c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token().c_str()));
    const auto response = request("CreateSession", g_variant_new("(a{sv})", &options));
    if (!response || response->code != 0) return false;
    const std::string handle = lookupText(response->results.get(), "session_handle");
    // bind puts the handle into an "o" field, which must hold a valid object path.
    if (handle.empty() || !g_variant_is_object_path(handle.c_str())) return false;
    const std::lock_guard lock(mutex);
    session = handle;
    return true;
}

std::optional<std::set<std::string>> PortalHotKeys::Bus::bind() {
    // One entry per name: a changed key's newer registration stands for it.
    std::map<std::string, const HotKeyRequest*> byName;
    // The map runs in ascending registration order, so the highest number wins: with 1 and 4 under
    // one name, 4's combination is sent. The pointers hold because `wanted` does not change before
    // bind returns.
    for (const auto& [registration, asked] : wanted) byName[asked.name] = &asked;
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [name, asked] : byName) {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(asked->description.c_str()));
        if (const auto trigger = portalTrigger(asked->code, asked->mask); !trigger.empty()) {
            g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        }
        // Passing a builder for an array ends it, so this one and those handed to the calls below
        // need no clearing.
        g_variant_builder_add(&shortcuts, "(sa{sv})", name.c_str(), &properties);
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token().c_str()));
    std::string sessionPath;
    {
        // Copied out under the lock, because request() takes the same non-recursive mutex.
        const std::lock_guard lock(mutex);
        sessionPath = session;
    }
    const auto response =
        request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", sessionPath.c_str(), &shortcuts, "", &options));
    if (!response || response->code != 0) return std::nullopt;
    std::set<std::string> names;
    const VariantRef granted(g_variant_lookup_value(response->results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    // An empty set is not the same as nothing: here the portal accepted but listed no shortcuts,
    // and registerHotKey empties the bound names; after nothing it leaves them as they were.
    if (!granted) return names;
    GVariantIter iter;
    g_variant_iter_init(&iter, granted.get());
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &name, nullptr)) names.emplace(name);
    return names;
}

std::unique_ptr<GlobalHotKeyService> PortalHotKeys::open() {
    std::string why;
    auto connection = openPrivateBus(G_BUS_TYPE_SESSION, why);
    if (!connection) return nullptr;
    auto bus = std::make_unique<Bus>(std::move(connection));
    GVariant* version =
        g_dbus_connection_call_sync(bus->connection.get(), kPortal, kPath, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    // The value is not looked at; a reply is enough to show that the interface is there.
    if (!version) return nullptr;
    g_variant_unref(version);
    bus->start();
    if (!bus->createSession()) return nullptr;
    systemLog("system-wide hot keys through the desktop portal");
    return std::unique_ptr<GlobalHotKeyService>(new PortalHotKeys(std::move(bus)));
}

PortalHotKeys::PortalHotKeys(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}

// Defined here, where Bus is complete, as unique_ptr needs that to delete it.
PortalHotKeys::~PortalHotKeys() = default;

void PortalHotKeys::installHandler(Handler handler) {
    handler_ = std::make_shared<Handler>(std::move(handler));
    const std::lock_guard lock(bus_->mutex);
    bus_->handler = handler_;
}

void PortalHotKeys::removeHandler() {
    handler_.reset();
    const std::lock_guard lock(bus_->mutex);
    bus_->handler.reset();
}

std::optional<GlobalHotKeyService::Registration> PortalHotKeys::registerHotKey(const HotKeyRequest& request) {
    const Registration registration = bus_->next++;
    // Added before bind, which sends the list as a whole, and taken out again when the portal
    // fails or leaves the name out.
    bus_->wanted.emplace(registration, request);
    const auto names = bus_->bind();
    if (!names || !names->contains(request.name)) bus_->wanted.erase(registration);
    const std::lock_guard lock(bus_->mutex);
    if (names) {
        bus_->bound.clear();
        for (const auto& [held, wanted] : bus_->wanted) {
            // Later registrations overwrite earlier ones of the same name, in step with bind: if 1
            // has id 5 and 2 has id 9 under one name, a press reports 9.
            if (names->contains(wanted.name)) bus_->bound[wanted.name] = wanted.id;
        }
    }
    if (!bus_->wanted.contains(registration)) return std::nullopt;
    return registration;
}

void PortalHotKeys::unregister(Registration registration) {
    const auto it = bus_->wanted.find(registration);
    if (it == bus_->wanted.end()) return;
    const std::string name = it->second.name;
    bus_->wanted.erase(it);
    for (const auto& [held, wanted] : bus_->wanted) {
        // Another registration still holds the name, as when a changed key's old registration is
        // given up after the new one was made, so the name stays bound.
        if (wanted.name == name) return;
    }
    // The portal has no unbinding; its presses are ignored from now on.
    const std::lock_guard lock(bus_->mutex);
    bus_->bound.erase(name);
}

}  // namespace plat
