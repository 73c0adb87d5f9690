#pragma once

#include "platform/notify/NotificationCenter.h"
#include "platform/subscription/Subscription.h"

/// Posted in the application after the system appearance changed, with the
/// system notification's object.
inline constexpr const char* kAppleInterfaceThemeChanged = "AppleInterfaceThemeChanged";
/// The system-wide announcement of an appearance change.
inline constexpr const char* kAppleInterfaceThemeChangedNotification = "AppleInterfaceThemeChangedNotification";

/// Tracks whether the system uses the dark appearance, for the menu-bar item.
///
/// Thread contract: main thread; the appearance change is delivered there.
class ZQThemeManager {
public:
    /// The one manager: caches the appearance and starts following it.
    static ZQThemeManager& shared();

    /// YES from system version 11 on, else the cached appearance.
    static bool isDark();
    /// YES when the global domain's "AppleInterfaceStyle" is "dark", any case.
    static bool isDarkInterfaceStyle();

    void themeChanged(const plat::Notification& notification);

private:
    ZQThemeManager();

    plat::Subscription subscription_;
};
