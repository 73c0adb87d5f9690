#pragma once

#include "platform/app/UserDefaults.h"

#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSettings GSettings;

namespace plat {

/// Follows the desktop's colour-scheme setting (GIO settings
/// "org.gnome.desktop.interface" "color-scheme") into a defaults store:
/// "AppleInterfaceStyle" = "Dark" while the desktop prefers dark, no value
/// otherwise, and "AppleInterfaceThemeChangedNotification" on the
/// distributed centre after each change. Where the setting does not exist it
/// does nothing. Changes arrive on a thread of its own, stopped and joined
/// when the object goes.
class DesktopColorScheme {
public:
    explicit DesktopColorScheme(UserDefaults& domain);
    ~DesktopColorScheme();
    DesktopColorScheme(const DesktopColorScheme&) = delete;
    DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

private:
    static void changed(GSettings* settings, const char* key, void* self);
    void apply(bool dark);

    UserDefaults& domain_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GSettings* settings_ = nullptr;
    std::thread thread_;
};

}  // namespace plat
