/*
 * Checks that a follower carries the desktop's light or dark preference into a defaults store and
 * announces each change. The test plays the desktop by writing the GLib setting, then waits for
 * the store and the announcement counter to catch up. The follower lives in an inner block, so
 * that the end of its work can be checked as well.
 */
#include "platform/app/DesktopColorScheme.h"
#include "platform/notify/NotificationCenter.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";

// The process uses GLib's in-memory settings (see the test main), so the
// test's own settings object changes what the follower sees.
TEST(DesktopColorScheme, FollowsTheDesktopsPreferenceIntoTheStore) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    const std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(
        source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr, g_settings_schema_unref);
    // Has to be asked before g_settings_new, which aborts the whole program when the schema is not
    // installed.
    if (!schema || !g_settings_schema_has_key(schema.get(), "color-scheme")) {
        GTEST_SKIP() << "skipped: the desktop's colour-scheme setting is not installed";
    }
    const std::unique_ptr<GSettings, decltype(&g_object_unref)> desktop(g_settings_new(kSchema), g_object_unref);
    g_settings_set_string(desktop.get(), "color-scheme", "prefer-dark");

    const test::TempDir dir;
    plat::UserDefaults domain(dir / "global.plist");
    // Atomic, because announcements can be counted on another thread while the test reads the
    // number.
    std::atomic<int> announced{0};
    const auto subscription = plat::NotificationCenter::distributedCenter().addObserver(
        "AppleInterfaceThemeChangedNotification", [&](const plat::Notification&) { ++announced; });
    {
        const plat::DesktopColorScheme follower(domain);
        // Read without waiting: the constructor must have stored the current preference by the
        // time it returns.
        EXPECT_EQ(domain.objectForKey("AppleInterfaceStyle"), plat::Value("Dark"));
        g_settings_set_string(desktop.get(), "color-scheme", "prefer-light");
        // Light is stored as no value at all, so the test waits for the key to disappear.
        EXPECT_TRUE(test::waitUntil([&] { return domain.objectForKey("AppleInterfaceStyle").isAbsent(); }))
            << "the light preference did not reach the store";
        g_settings_set_string(desktop.get(), "color-scheme", "prefer-dark");
        EXPECT_TRUE(test::waitUntil([&] { return domain.objectForKey("AppleInterfaceStyle").isString(); }))
            << "the dark preference did not reach the store";
        // The store changes first, then the change is announced.
        EXPECT_TRUE(test::waitUntil([&] { return announced.load() == 3; })) << announced.load() << " announcements";
    }
    // Gone with its thread: later changes reach nobody.
    g_settings_set_string(desktop.get(), "color-scheme", "default");
    EXPECT_EQ(domain.objectForKey("AppleInterfaceStyle"), plat::Value("Dark"));
}

}  // namespace
