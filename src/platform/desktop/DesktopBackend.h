#pragma once

#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/desktop/StatusNotifierItems.h"
#include "platform/glib/GLibLoopSource.h"

#include <memory>
#include <string>

namespace plat {

/// The desktop back-end of the view kit while it lives: GTK started on the
/// main thread, GLib's context on the main run loop, windows hosted in GTK,
/// web views made as WebKit views, banners shown by the desktop's
/// notification server and status items shown in its tray. Without it
/// everything stays headless.
///
/// Thread contract: main thread only.
class DesktopBackend {
public:
    /// The back-end on the display GTK finds, or nothing with the reason in
    /// `why` when GTK cannot open one. Tests choose it this way.
    static std::unique_ptr<DesktopBackend> open(std::string& why);
    /// What the program does: the desktop when `$WAYLAND_DISPLAY` or
    /// `$DISPLAY` is set, `PLIMO_HEADLESS` is not, and GTK opens the display;
    /// otherwise nothing, with the reason in `why`.
    static std::unique_ptr<DesktopBackend> choose(std::string& why);

    ~DesktopBackend();
    DesktopBackend(const DesktopBackend&) = delete;
    DesktopBackend& operator=(const DesktopBackend&) = delete;

    DesktopWindowSystem& windowSystem() { return windows_; }
    const StatusNotifierItems& tray() const { return tray_; }

private:
    DesktopBackend() = default;

    GLibLoopSource loop_;
    DesktopWindowSystem windows_;
    StatusNotifierItems tray_;
};

}  // namespace plat
