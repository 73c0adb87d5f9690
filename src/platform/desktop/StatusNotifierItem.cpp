/*
 * Publishes a StatusItem on the session bus as a StatusNotifierItem object with a menu beside it.
 * publish() sets up the bus side and waits for a tray's watcher, and the item registers whenever
 * one appears. From then on refresh() compares the item with the label, tooltip and icon
 * fingerprint kept here and signals the differences, while the tray reads properties and calls
 * methods. The item is held weakly, so each path first checks that it still lives.
 */
#include "platform/desktop/StatusNotifierItem.h"

#include "platform/desktop/BusText.h"
#include "platform/desktop/DBusMenuExporter.h"
#include "platform/desktop/ViewFingerprint.h"
#include "platform/glib/PrivateBus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/system/SystemLog.h"
#include "platform/view/Application.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

#include <gio/gio.h>

#include <unistd.h>

namespace plat {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls against this text and refuses undeclared members or wrong argument
// types, so the handlers below may rely on the types. A new property or method has to be declared
// here as well as handled.
constexpr const char* kItemIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Activate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Scroll">
      <arg type="i" name="delta" direction="in"/>
      <arg type="s" name="orientation" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg type="s" name="token" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg type="s" name="status"/>
    </signal>
    <signal name="XAyatanaNewLabel">
      <arg type="s" name="label"/>
      <arg type="s" name="guide"/>
    </signal>
  </interface>
</node>)xml";

// Parsed on first use and kept for the whole run, so the returned interface outlives the
// registrations made with it.
GDBusInterfaceInfo* itemInterfaceInfo() {
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kItemIntrospection, nullptr);
    return node->interfaces[0];
}

/// Said once per run: a desktop without a tray stays without one.
void logNotShown(const std::string& why) {
    static bool said = false;
    // The flag is shared by all items and reasons: after the first message, a later refusal is not
    // logged either.
    if (std::exchange(said, true)) return;
    systemLog("tray: the status item is not shown yet: " + why);
}

GVariant* noPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// The order matters: the name and the objects exist before the watch starts, so a tray that
// answers a registration finds something to read. A failing step returns nullptr, and whatever was
// built by then is torn down. Process 4321 with number 2 takes the name
// org.kde.StatusNotifierItem-4321-2; the number keeps several items of one process apart.
std::unique_ptr<StatusNotifierItem> StatusNotifierItem::publish(const std::shared_ptr<StatusItem>& item, int number,
                                                                std::string& why) {
    BusConnection connection = openPrivateBus(G_BUS_TYPE_SESSION, why);
    if (!connection) return nullptr;
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(number);
    if (!requestBusName(connection.get(), name, why)) return nullptr;
    std::unique_ptr<StatusNotifierItem> published(new StatusNotifierItem(item, std::move(connection), std::move(name)));
    if (!published->registerObjects(why)) return nullptr;
    // The icon is rendered before a tray can ask for it. The fingerprint comes after, because
    // rendering changes what it measures.
    if (const auto view = item->iconView()) {
        published->icon_.update(*view);
        mixViewFingerprint(published->iconFingerprint_, *view);
    }
    // The callbacks get a bare pointer to the object; the destructor's unwatch is what ends them.
    // They come from the main loop, not from within this call.
    published->watch_ =
        g_bus_watch_name_on_connection(published->connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &onWatcherAppeared, &onWatcherVanished, published.get(), nullptr);
    return published;
}

StatusNotifierItem::StatusNotifierItem(const std::shared_ptr<StatusItem>& item, BusConnection connection,
                                       std::string busName)
    : item_(item),
      connection_(std::move(connection)),
      busName_(std::move(busName)),
      cancellable_(g_cancellable_new()),
      label_(item->label()),
      toolTip_(item->toolTip()) {}

// Everything that could call back into this object or use the connection goes before the
// connection does. The menu exporter was given the bare connection pointer, so it is released
// while that is still open.
StatusNotifierItem::~StatusNotifierItem() {
    if (iconTimer_) iconTimer_->invalidate();
    g_cancellable_cancel(cancellable_);
    if (watch_) g_bus_unwatch_name(watch_);
    menu_.reset();
    if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
    // Closing the connection gives the name back: the tray drops the item.
    connection_.reset();
    g_object_unref(cancellable_);
}

bool StatusNotifierItem::registerObjects(std::string& why) {
    static const GDBusInterfaceVTable vtable{
        &StatusNotifierItem::onMethodCall, &StatusNotifierItem::onGetProperty, nullptr, {}};
    GError* error = nullptr;
    registration_ = g_dbus_connection_register_object(connection_.get(), kObjectPath, itemInterfaceInfo(), &vtable,
                                                      this, nullptr, &error);
    if (!registration_) {
        why = error ? error->message : "the item's object was refused";
        g_clear_error(&error);
        return false;
    }
    // The exporter gets a function instead of a menu, and a weak reference instead of the item: it
    // neither keeps the item alive nor holds a menu that was since replaced.
    const std::weak_ptr<StatusItem> item = item_;
    menu_ = std::make_unique<DBusMenuExporter>(connection_.get(), [item]() -> std::shared_ptr<Menu> {
        const auto live = item.lock();
        return live ? live->menu() : nullptr;
    });
    if (!menu_->registered()) {
        why = "the menu's object was refused";
        return false;
    }
    return true;
}

// Runs at each appearance of a watcher, so a restarted tray learns of the item again. The
// watcher's name serves as both bus name and interface, and -1 asks for the default timeout.
void StatusNotifierItem::registerWithWatcher() {
    g_dbus_connection_call(connection_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", busName_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &StatusNotifierItem::onRegistered, this);
}

void StatusNotifierItem::onWatcherAppeared(GDBusConnection*, const char*, const char*, void* self) {
    auto* published = static_cast<StatusNotifierItem*>(self);
    published->watcherSeen_ = true;
    published->registerWithWatcher();
}

void StatusNotifierItem::onWatcherVanished(GDBusConnection*, const char*, void* self) {
    // GDBus also calls this at the start when nobody owns the name, and that is the case reported.
    // A tray that was seen and then went away is not.
    if (!static_cast<StatusNotifierItem*>(self)->watcherSeen_) {
        logNotShown("no tray (StatusNotifierWatcher) is on the session bus; it shows once one appears");
    }
}

// Leaves the object pointer unused on purpose: after a cancel from the destructor this still runs,
// with the object already gone. The connection comes from `source`, and a cancelled call is not
// logged.
void StatusNotifierItem::onRegistered(GObject* source, GAsyncResult* result, void*) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        logNotShown(std::string("the tray refused it: ") + error->message);
    }
    g_clear_error(&error);
}

// Stores each new value before its signal goes out, since a tray answers the signal by reading the
// property, which is served from the stored copy. Labels are compared as the item gives them and
// made valid for the bus only when sent.
void StatusNotifierItem::refresh() {
    const auto item = item_.lock();
    if (!item) return;
    if (item->label() != label_) {
        label_ = item->label();
        const std::string text = validBusText(label_);
        emit("XAyatanaNewLabel", g_variant_new("(ss)", text.c_str(), text.c_str()));
    }
    if (!(item->toolTip() == toolTip_)) {
        toolTip_ = item->toolTip();
        emit("NewToolTip");
    }
    if (const auto view = item->iconView()) refreshIcon(*view);
}

void StatusNotifierItem::refreshIcon(View& iconView) {
    // The mixer folds into the value it is given, so two fingerprints compare only if both started
    // from 0.
    std::uint64_t fingerprint = 0;
    mixViewFingerprint(fingerprint, iconView);
    if (fingerprint != iconFingerprint_) {
        iconPending_ = true;
        iconFingerprint_ = fingerprint;
    }
    if (!iconPending_) return;
    const auto now = Clock::current()->now();
    const auto due = lastIconSignal_ + kIconInterval;
    if (registration_ && now < due) {
        // The loop may sleep past the moment the icon may be sent: a timer
        // wakes it, and the next check sends it.
        if (!iconTimer_ || !iconTimer_->isValid()) {
            iconTimer_ = RunLoopTimer::scheduled(due - now, false, [](RunLoopTimer&) {});
        }
        return;
    }
    iconPending_ = false;
    // A changed fingerprint may still render to the same icon. Then no signal goes out and the
    // interval does not start anew.
    if (icon_.update(iconView) && registration_) {
        lastIconSignal_ = now;
        emit("NewIcon");
    }
    // Rendering displayed the view and cleared its marks.
    iconFingerprint_ = 0;
    mixViewFingerprint(iconFingerprint_, iconView);
}

// Without a destination the signal goes to every listener. The call takes over floating
// `parameters`, so callers don't free them.
void StatusNotifierItem::emit(const char* signal, GVariant* parameters) const {
    g_dbus_connection_emit_signal(connection_.get(), nullptr, kObjectPath, kItemInterface, signal, parameters, nullptr);
}

// The fields are icon name, pixmaps, title and text; the `@` takes the finished empty array as it
// is. g_variant_new copies the strings, so the locals may end here.
GVariant* StatusNotifierItem::toolTipValue() const {
    const std::string title = validBusText(toolTip_.title);
    const std::string text = validBusText(toolTip_.text);
    return g_variant_new("(s@a(iiay)ss)", "", noPixmaps(), title.c_str(), text.c_str());
}

// Serves each read afresh, and has to return a value of the type declared in the introspection
// text. The final empty string fits because the properties that reach it are all declared as
// strings; a new one of another type needs its own branch.
GVariant* StatusNotifierItem::property(const std::string& name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string("plimo");
    if (name == "Title") return g_variant_new_string(validBusText(Application::shared().name()).c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return icon_.pixmapValue();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return noPixmaps();
    if (name == "ToolTip") return toolTipValue();
    if (name == "ItemIsMenu") return g_variant_new_boolean(false);
    if (name == "Menu") return g_variant_new_object_path(DBusMenuExporter::kObjectPath);
    if (name == "XAyatanaLabel" || name == "XAyatanaLabelGuide") {
        return g_variant_new_string(validBusText(label_).c_str());
    }
    // The icon names: the icon is sent as pixels.
    return g_variant_new_string("");
}

// Plays a tray click as a press and a release in the middle of the icon view, so the item's window
// handles it like a click of its own: bounds of 22 by 22 give the point 11, 11, converted to
// window coordinates. Nothing is sent when the view sits in another window, where that point would
// mean nothing.
void StatusNotifierItem::clickIcon(const StatusItem& item, bool right) {
    const auto view = item.iconView();
    const auto& window = item.window();
    if (!view || !window || view->window() != window) return;
    Event event;
    event.window = window;
    event.clickCount = 1;
    const Rect bounds = view->bounds();
    event.locationInWindow = view->convertPointToView({bounds.midX(), bounds.midY()}, nullptr);
    event.timestamp = eventTimestampNow();
    event.type = right ? EventType::RightMouseDown : EventType::LeftMouseDown;
    window->sendEvent(event);
    event.type = right ? EventType::RightMouseUp : EventType::LeftMouseUp;
    window->sendEvent(event);
}

void StatusNotifierItem::call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    // Answers every method at once, also those not acted on below. This gives the invocation away,
    // so no branch may answer again. None of the methods declares a result, hence the empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (method == "ProvideXdgActivationToken") {
        // The tray sends it just before Activate: the window that click
        // brings forward presents itself with it, as a banner's click does.
        const char* token = nullptr;
        g_variant_get(parameters, "(&s)", &token);
        Application::shared().setActivationToken(token);
        return;
    }
    // Run after the answer: a click may open a menu, run a nested loop or
    // end the program.
    const std::weak_ptr<StatusItem> weak = item_;
    if (method == "Activate" || method == "ContextMenu") {
        const bool right = method == "ContextMenu";
        // Captures the weak item and not `this`, as either may be gone when the loop gets to it;
        // the lock then keeps the item alive throughout the click.
        RunLoop::main().perform([weak, right] {
            if (const auto item = weak.lock()) clickIcon(*item, right);
        });
    } else if (method == "SecondaryActivate") {
        RunLoop::main().perform([weak] {
            if (const auto item = weak.lock()) item->performSecondaryAction();
        });
    }
}

void StatusNotifierItem::onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* methodName,
                                      GVariant* parameters, GDBusMethodInvocation* invocation, void* self) {
    static_cast<StatusNotifierItem*>(self)->call(methodName, parameters, invocation);
}

// Leaves the error unset, so property() must not return null for a declared name.
GVariant* StatusNotifierItem::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                            const char* propertyName, GError**, void* self) {
    return static_cast<const StatusNotifierItem*>(self)->property(propertyName);
}

}  // namespace plat
