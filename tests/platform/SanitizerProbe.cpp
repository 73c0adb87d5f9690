// Commits one fault from code that GLib runs, the way the program's own code
// runs there, so that a suppression which matches any GLib or GIO frame on
// the stack shows up as silence. "race": an unlocked counter written from an
// idle callback and from a thread; "dbus-race": the same counter written from
// a D-Bus method handler, which GIO calls from its own frames, on a private
// session bus; "leak": a block allocated in an idle callback and dropped.
#include <gio/gio.h>
#include <glib.h>

#include <cstdio>
#include <string_view>
#include <thread>

namespace {

int gUnlockedCounter = 0;
char* volatile gLastBlock = nullptr;

gboolean countFromIdleCallback(gpointer loop) {
    ++gUnlockedCounter;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

gboolean leakFromIdleCallback(gpointer loop) {
    gLastBlock = new char[64];
    gLastBlock = nullptr;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

void runFromMainLoop(GSourceFunc callback) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_idle_add(callback, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

constexpr const char* kProbeInterface =
    "<node><interface name='org.example.Probe'><method name='Count'/></interface></node>";

void countFromMethodHandler(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                            GDBusMethodInvocation* invocation, gpointer loop) {
    ++gUnlockedCounter;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

// Registers the handler on a private bus and calls it through the bus from
// the same connection; the reply is not waited for.
int runFromMethodHandler() {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        std::fprintf(stderr, "sanitizer_probe: no private bus: %s\n", error->message);
        g_error_free(error);
        g_test_dbus_down(bus);
        g_object_unref(bus);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kProbeInterface, nullptr);
    const GDBusInterfaceVTable table{countFromMethodHandler, nullptr, nullptr, {}};
    const guint registration =
        g_dbus_connection_register_object(connection, "/probe", node->interfaces[0], &table, loop, nullptr, nullptr);
    g_dbus_connection_call(connection, g_dbus_connection_get_unique_name(connection), "/probe", "org.example.Probe",
                           "Count", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_main_loop_run(loop);
    g_dbus_connection_unregister_object(connection, registration);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop);
    g_object_unref(connection);
    g_test_dbus_down(bus);
    g_object_unref(bus);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "race") {
        std::thread writer([] { ++gUnlockedCounter; });
        runFromMainLoop(countFromIdleCallback);
        writer.join();
    } else if (mode == "dbus-race") {
        std::thread writer([] { ++gUnlockedCounter; });
        const int status = runFromMethodHandler();
        writer.join();
        return status;
    } else if (mode == "leak") {
        runFromMainLoop(leakFromIdleCallback);
    } else {
        std::fprintf(stderr, "usage: sanitizer_probe race|dbus-race|leak\n");
        return 2;
    }
    return 0;
}
