/*
 * Mirrors the desktop's dark preference into a defaults store and announces each change. The
 * constructor applies the current setting, then starts a thread whose main loop delivers later
 * changes to the same apply method. The store is held by reference and must outlive this object.
 */
#include "platform/app/DesktopColorScheme.h"

#include "platform/notify/NotificationCenter.h"

#include <gio/gio.h>
#include <pthread.h>

#include <memory>
#include <string>

namespace plat {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "color-scheme";
constexpr const char* kStyleKey = "AppleInterfaceStyle";

bool prefersDark(GSettings* settings) {
    // The string returned is a fresh allocation owned by the caller, hence g_free.
    const std::unique_ptr<char, decltype(&g_free)> scheme(g_settings_get_string(settings, kKey), g_free);
    return scheme && std::string(scheme.get()) == "prefer-dark";
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(UserDefaults& domain) : domain_(domain) {
    // Creating settings for a schema that is not installed aborts the
    // process, so the schema and its key are looked up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    const std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(
        g_settings_schema_source_lookup(source, kSchema, TRUE), g_settings_schema_unref);
    // Returning here leaves context_ null, which tells the destructor that there is no thread to
    // stop.
    if (!schema || !g_settings_schema_has_key(schema.get(), kKey)) return;

    context_ = g_main_context_new();
    // GSettings emits its signals in the context that is the thread default when it is created.
    // Pushing the private one here makes changes arrive on the thread below, not in the caller's
    // context.
    g_main_context_push_thread_default(context_);
    settings_ = g_settings_new_full(schema.get(), nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    // Done before the thread starts, so it cannot overlap with an apply from the signal.
    apply(prefersDark(settings_));
    g_signal_connect(settings_, "changed::color-scheme", G_CALLBACK(&DesktopColorScheme::changed), this);
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "plat.colors");
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

DesktopColorScheme::~DesktopColorScheme() {
    if (!context_) return;
    // Quit from inside the loop, so a quit that comes before the loop runs is
    // not lost.
    g_main_context_invoke(
        context_,
        [](void* loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    // Joined before the releases below, because the running loop still uses the settings and the
    // context.
    thread_.join();
    g_object_unref(settings_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void DesktopColorScheme::changed(GSettings* settings, const char*, void* self) {
    static_cast<DesktopColorScheme*>(self)->apply(prefersDark(settings));
}

void DesktopColorScheme::apply(bool dark) {
    // The stored value itself is the memory of the last state: a string means dark. If "Dark" was
    // saved in an earlier run and the desktop still prefers dark, nothing is written or posted.
    const bool wasDark = domain_.objectForKey(kStyleKey).isString();
    if (dark == wasDark) return;
    if (dark) {
        domain_.setObject(kStyleKey, Value("Dark"));
    } else {
        domain_.removeObjectForKey(kStyleKey);
    }
    NotificationCenter::distributedCenter().post("AppleInterfaceThemeChangedNotification");
}

}  // namespace plat
