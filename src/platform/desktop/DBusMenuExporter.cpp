/*
 * Publishes a menu over D-Bus from a flat snapshot, entries_, which maps ids to items, properties
 * and child ids, with 0 as the root. GDBus calls reach call() through the static callbacks, and
 * queries are answered from the snapshot. The snapshot is renewed by rebuild(), at construction
 * and when a client says a menu is about to show. It either updates entries in place under their
 * old ids or replaces them all, and signals which of the two happened. Clicks are handed to the
 * main run loop.
 */
#include "platform/desktop/DBusMenuExporter.h"

#include "platform/desktop/BusText.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Menu.h"

#include <gio/gio.h>

#include <algorithm>

namespace plat {

namespace {

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// GDBus checks incoming arguments against these signatures, so call() unpacks them without type
// checks. A changed signature needs the matching format string there or in rebuild() changed too.
constexpr const char* kMenuIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* menuInterfaceInfo() {
    // Parsed on first use and kept for the life of the process, as the registered object refers to
    // it.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kMenuIntrospection, nullptr);
    return node->interfaces[0];
}

/// Single underscores mark mnemonics in dbusmenu labels; a title shows them as text.
std::string menuLabel(const std::string& title) {
    std::string label;
    // "save_as" becomes "save__as". Going byte by byte is fine because an underscore byte never
    // occurs inside a multibyte UTF-8 character.
    for (const char c : validBusText(title)) {
        label += c;
        if (c == '_') label += '_';
    }
    return label;
}

std::vector<std::string> strings(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    // "&s" lends a pointer into the array, which emplace_back copies, so the result outlives the
    // variant.
    const gchar* text = nullptr;
    while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
    return out;
}

std::vector<std::int32_t> ids(GVariant* array) {
    std::vector<std::int32_t> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    gint32 id = 0;
    while (g_variant_iter_next(&iter, "i", &id)) out.push_back(id);
    return out;
}

GVariant* idArray(const std::vector<std::int32_t>& list) {
    // The elements are copied and the result is a floating reference, which the g_variant_new call
    // around it takes over.
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, list.data(), list.size(), sizeof(std::int32_t));
}

void refuseUnknownId(GDBusMethodInvocation* invocation, std::int32_t id) {
    // This uses up the invocation, so callers must return at once and not answer again.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d",
                                          static_cast<int>(id));
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(GDBusConnection* connection, Provider provider)
    : connection_(connection), provider_(std::move(provider)) {
    // Must come before rebuild(), which carries the root's properties over from entries_.
    entries_[0].properties = {{"children-display", std::string("submenu")}};
    // Filled before the object is registered, so the first request already finds a layout.
    rebuild();
    // There is no setter callback because the declared properties are all read-only.
    static const GDBusInterfaceVTable vtable{
        &DBusMenuExporter::onMethodCall, &DBusMenuExporter::onGetProperty, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, kObjectPath, menuInterfaceInfo(), &vtable, this,
                                                      nullptr, nullptr);
}

DBusMenuExporter::~DBusMenuExporter() {
    // GDBus holds a raw pointer to this object as user data, so the callbacks must be cut off
    // before it goes. An id of 0 means registration failed.
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
}

void DBusMenuExporter::collect(const Menu& menu, std::int32_t parent, Entries& into) {
    for (const auto& item : menu.items()) {
        // Ids are handed out depth first and are new on each pass. If the next is 10, a File menu
        // with Open and Save takes 10, 11 and 12, and a following Edit takes 13.
        const std::int32_t id = nextId_++;
        into[parent].children.push_back(id);
        Entry& entry = into[id];
        entry.item = item;
        // Hidden items stay in the tree, so showing or hiding one is a property change and leaves
        // the layout alone.
        entry.properties["visible"] = !item->isHidden();
        if (item->isSeparator()) {
            entry.properties["type"] = std::string("separator");
            // The role is what sameShape() compares: "-" here, otherwise the action, with "/"
            // added for a submenu. Titles and states are left out so that they can change without
            // a new layout.
            entry.role = "-";
            continue;
        }
        entry.role = item->action();
        entry.properties["label"] = menuLabel(item->title());
        entry.properties["enabled"] = item->isEnabled();
        // Other states leave both toggle properties out, which is why rebuild() has to report them
        // as removed.
        if (item->state() == MenuItem::State::On) {
            entry.properties["toggle-type"] = std::string("checkmark");
            entry.properties["toggle-state"] = std::int32_t{1};
        }
        if (item->submenu()) {
            entry.properties["children-display"] = std::string("submenu");
            entry.role += "/";
            collect(*item->submenu(), id, into);
        }
    }
}

// Returns whether anything a client can see has changed. With no provider or no menu, the new
// snapshot is a bare root.
bool DBusMenuExporter::rebuild() {
    const auto menu = provider_ ? provider_() : nullptr;
    if (menu) menu->update();
    Entries fresh;
    // The menu does not supply the root's properties; without this copy adopt() would see the root
    // as changed and wipe them.
    fresh[0].properties = entries_.at(0).properties;
    if (menu) collect(*menu, 0, fresh);
    // With an equal shape the old ids stay valid for clients and the fresh ones are discarded. If
    // an item known as 5 comes back as 12 with a new label, entry 5 takes the label and the signal
    // names 5.
    if (sameShape(fresh, 0, 0)) {
        std::vector<std::int32_t> changed = adopt(fresh, 0, 0);
        // Even when nothing is sent, adopt() has already taken over the new item objects, so later
        // clicks reach those.
        if (changed.empty()) return false;
        ++revision_;
        GVariantBuilder updated;
        g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
        for (const auto id : changed) g_variant_builder_add(&updated, "(i@a{sv})", id, properties(entries_.at(id), {}));
        // The whole set of an item's properties is sent: what is missing
        // from it is listed as removed.
        GVariantBuilder removed;
        g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
        for (const auto id : changed) {
            const auto& now = entries_.at(id).properties;
            GVariantBuilder names;
            g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
            // An item that has lost its check mark must list these names, or a client would keep
            // showing the mark. Items that never had one list them as well, which changes nothing.
            for (const char* name : {"toggle-type", "toggle-state"}) {
                if (!now.contains(name)) g_variant_builder_add(&names, "s", name);
            }
            // Passing a builder's address for "as" ends it and takes its contents, so a new one is
            // set up for each id.
            g_variant_builder_add(&removed, "(ias)", id, &names);
        }
        emit("ItemsPropertiesUpdated", g_variant_new("(a(ia{sv})a(ias))", &updated, &removed));
        return true;
    }
    // Below the root all ids are now new, and requests with earlier ones are refused or skipped.
    entries_ = std::move(fresh);
    // Raised before the signal, so that the signal carries the same number GetLayout will return.
    ++revision_;
    emit("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
    return true;
}

bool DBusMenuExporter::sameShape(const Entries& fresh, std::int32_t freshId, std::int32_t id) const {
    const Entry& now = entries_.at(id);
    const Entry& made = fresh.at(freshId);
    // Entries are matched by position, so each pair has one id per snapshot. Swapping two items
    // with different actions makes the shapes differ; swapping two with the same action does not,
    // and adopt() then exchanges their contents.
    if (now.role != made.role || now.children.size() != made.children.size()) return false;
    for (std::size_t i = 0; i < now.children.size(); ++i) {
        if (!sameShape(fresh, made.children[i], now.children[i])) return false;
    }
    return true;
}

std::vector<std::int32_t> DBusMenuExporter::adopt(Entries& fresh, std::int32_t freshId, std::int32_t id) {
    // Needs sameShape() to have returned true, as made.children is indexed by the size of
    // now.children. Contents are moved out of fresh, which is of no use afterwards.
    Entry& now = entries_.at(id);
    Entry& made = fresh.at(freshId);
    std::vector<std::int32_t> changed;
    // Taken even when the properties are equal, because click() acts on this object. The child
    // list is left alone since it holds the ids clients know.
    now.item = std::move(made.item);
    if (now.properties != made.properties) {
        now.properties = std::move(made.properties);
        changed.push_back(id);
    }
    for (std::size_t i = 0; i < now.children.size(); ++i) {
        const auto below = adopt(fresh, made.children[i], now.children[i]);
        changed.insert(changed.end(), below.begin(), below.end());
    }
    return changed;
}

GVariant* DBusMenuExporter::properties(const Entry& entry, const std::vector<std::string>& names) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : entry.properties) {
        // An empty list of names asks for the full set; names the entry lacks are passed over.
        if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
        GVariant* v = std::visit(
            [](const auto& x) -> GVariant* {
                using T = std::decay_t<decltype(x)>;
                // Strings must be valid UTF-8 here. Labels have passed through validBusText, and
                // the other strings are literals.
                if constexpr (std::is_same_v<T, bool>) return g_variant_new_boolean(x);
                else if constexpr (std::is_same_v<T, std::int32_t>) return g_variant_new_int32(x);
                else return g_variant_new_string(x.c_str());
            },
            value);
        g_variant_builder_add(&builder, "{sv}", name.c_str(), v);
    }
    return g_variant_builder_end(&builder);
}

GVariant* DBusMenuExporter::layout(std::int32_t id, int depth, const std::vector<std::string>& names) const {
    const Entry& entry = entries_.at(id);
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Depth 0 stops here and a negative depth never runs out, as -1 is passed on unchanged. From
    // the root, depth 1 gives the top items with empty child lists.
    if (depth != 0) {
        for (const auto child : entry.children) {
            g_variant_builder_add(&children, "v", layout(child, depth > 0 ? depth - 1 : -1, names));
        }
    }
    return g_variant_new("(i@a{sv}av)", id, properties(entry, names), &children);
}

void DBusMenuExporter::click(std::int32_t id) const {
    const auto it = entries_.find(id);
    // The root has no item, so a click on 0 ends here, as does one on an id from a replaced
    // layout.
    if (it == entries_.end() || !it->second.item) return;
    auto item = it->second.item;
    // Asks the live item and not the stored properties, so an item disabled since the last rebuild
    // is not picked.
    if (!item->isEnabled() || item->isSeparator() || item->isHidden()) return;
    // Answered first: the action may run a nested loop (a window, a menu)
    // or end the program.
    RunLoop::main().perform([item] { Menu::pick(*item); });
}

void DBusMenuExporter::emit(const char* signal, GVariant* parameters) const {
    if (!registration_) {
        // The parameters arrive floating. Sinking and releasing them frees them here, as emitting
        // the signal would otherwise have taken them over.
        g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kMenuInterface, signal, parameters, nullptr);
}

GVariant* DBusMenuExporter::property(const std::string& name) const {
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

// Each branch must answer the invocation exactly once; the early returns after an error keep to
// that.
void DBusMenuExporter::call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = 0;
        GVariant* names = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
        const auto wanted = strings(names);
        // Released before the id check, so the refusal path does not leak it.
        g_variant_unref(names);
        if (!entries_.contains(parent)) return refuseUnknownId(invocation, parent);
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth, wanted)));
    } else if (method == "GetGroupProperties") {
        GVariant* idList = nullptr;
        GVariant* names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &idList, &names);
        const auto wanted = strings(names);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
        for (const auto id : ids(idList)) {
            // Unknown ids are left out of the reply, while GetProperty refuses them.
            if (const auto it = entries_.find(id); it != entries_.end()) {
                g_variant_builder_add(&builder, "(i@a{sv})", id, properties(it->second, wanted));
            }
        }
        g_variant_unref(idList);
        g_variant_unref(names);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
    } else if (method == "GetProperty") {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        const auto it = entries_.find(id);
        if (it == entries_.end()) return refuseUnknownId(invocation, id);
        // Checked first because the lookup below would give null for a missing name, and "(v)"
        // needs a value.
        if (!it->second.properties.contains(name)) {
            return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                         "menu item %d has no property %s", id, name);
        }
        GVariant* all = properties(it->second, {name});
        // The lookup unwraps the inner variant and returns its own reference, so the dictionary
        // can be released before the reply, which wraps the value again.
        GVariant* value = g_variant_lookup_value(all, name, nullptr);
        g_variant_unref(g_variant_ref_sink(all));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (method == "Event") {
        gint32 id = 0;
        const gchar* event = nullptr;
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        // Other events are acknowledged without effect, and so is a click on an unknown id, which
        // EventGroup reports instead.
        if (std::string(event) == "clicked") click(id);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "EventGroup") {
        std::vector<std::int32_t> errors;
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        gint32 id = 0;
        const gchar* event = nullptr;
        while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
            // An unknown id is noted and the loop goes on, so one bad entry does not hold up the
            // other clicks.
            if (!entries_.contains(id)) errors.push_back(id);
            else if (std::string(event) == "clicked") click(id);
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", idArray(errors)));
    } else if (method == "AboutToShow") {
        gint32 id = 0;
        g_variant_get(parameters, "(i)", &id);
        if (!entries_.contains(id)) return refuseUnknownId(invocation, id);
        // The whole menu is rebuilt, not just this submenu. The id is checked beforehand because
        // the rebuild may replace it.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", rebuild()));
    } else if (method == "AboutToShowGroup") {
        GVariant* idList = nullptr;
        g_variant_get(parameters, "(@ai)", &idList);
        std::vector<std::int32_t> known;
        std::vector<std::int32_t> errors;
        for (const auto id : ids(idList)) (entries_.contains(id) ? known : errors).push_back(id);
        g_variant_unref(idList);
        // One rebuild serves the whole group, and none is made if no id is known. Any change marks
        // all known ids as needing an update, since rebuild() does not say which submenu it was
        // in.
        const bool changed = !known.empty() && rebuild();
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(@ai@ai)", idArray(changed ? known : std::vector<std::int32_t>{}), idArray(errors)));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                              method.c_str());
    }
}

void DBusMenuExporter::onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* methodName,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, void* self) {
    // self is the pointer given at registration.
    static_cast<DBusMenuExporter*>(self)->call(methodName, parameters, invocation);
}

GVariant* DBusMenuExporter::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                          const char* propertyName, GError**, void* self) {
    return static_cast<const DBusMenuExporter*>(self)->property(propertyName);
}

}  // namespace plat
