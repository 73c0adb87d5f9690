#pragma once

#include <gio/gio.h>

#include <thread>

namespace test {

/// Serves the object of a test's fake bus service from a GLib loop on a
/// thread of its own. The owner stops it before taking the object off the
/// bus; the destructor stops it too.
class BusObjectThread {
public:
    BusObjectThread() = default;
    ~BusObjectThread() {
        stop();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    BusObjectThread(const BusObjectThread&) = delete;
    BusObjectThread& operator=(const BusObjectThread&) = delete;

    /// Registers the object and starts serving its calls; 0 when the bus
    /// refused it.
    guint serve(GDBusConnection* connection, const char* path, GDBusInterfaceInfo* interface,
                const GDBusInterfaceVTable* vtable, gpointer self) {
        // Calls are dispatched on the context that is the thread default now.
        g_main_context_push_thread_default(context_);
        const guint object =
            g_dbus_connection_register_object(connection, path, interface, vtable, self, nullptr, nullptr);
        g_main_context_pop_thread_default(context_);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        return object;
    }

    void stop() {
        if (!thread_.joinable()) return;
        // Quitting from inside the loop: a quit sent before the loop runs
        // would be lost.
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }

private:
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    std::thread thread_;
};

}  // namespace test
