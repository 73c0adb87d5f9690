/*
 * Starts GTK and plugs the desktop versions of web views, hot keys, the open panel and banners
 * into process-wide hooks, which the destructor empties again. choose() checks the environment and
 * hands over to open(), which touches the hooks only once GTK has a display. As the hooks are
 * global, destroying one back-end clears them for another still alive.
 */
#include "platform/desktop/DesktopBackend.h"

#include "platform/desktop/DesktopWebView.h"
#include "platform/desktop/FreedesktopNotifications.h"
#include "platform/desktop/GtkOpenPanel.h"
#include "platform/desktop/X11HotKeys.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace plat {

std::unique_ptr<DesktopBackend> DesktopBackend::open(std::string& why) {
    // Windows are placed by position (centred, saved frames, the lyric window
    // below the first one), which Wayland clients cannot do; XWayland serves.
    gdk_set_allowed_backends("x11,*");
    // The allowed back-ends count only until the display is opened, so the call above must stay
    // first.
    if (!gtk_init_check(nullptr, nullptr)) {
        why = "GTK cannot open the display";
        return nullptr;
    }
    std::unique_ptr<DesktopBackend> backend(new DesktopBackend());
    WebView::setMaker(
        [](const Rect& frame, WebView::Kind kind) { return std::make_shared<DesktopWebView>(frame, kind); });
    GlobalHotKeyService::setDesktopFactory(&X11HotKeys::open);
    OpenPanel::setDesktopChooser(&runGtkOpenPanel);
    auto& banners = UserNotificationCenter::defaultUserNotificationCenter();
    banners.setBackend(std::make_shared<FreedesktopNotifications>(banners));
    return backend;
}

std::unique_ptr<DesktopBackend> DesktopBackend::choose(std::string& why) {
    if (std::getenv("PLIMO_HEADLESS")) {
        why = "PLIMO_HEADLESS is set";
        return nullptr;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    // An empty variable counts as unset.
    if ((!wayland || !*wayland) && (!x11 || !*x11)) {
        why = "neither WAYLAND_DISPLAY nor DISPLAY is set";
        return nullptr;
    }
    return open(why);
}

DesktopBackend::~DesktopBackend() {
    // This body runs before the members go, so no hook outlasts the loop source and windows.
    WebView::setMaker(nullptr);
    GlobalHotKeyService::setDesktopFactory(nullptr);
    OpenPanel::setDesktopChooser(nullptr);
    UserNotificationCenter::defaultUserNotificationCenter().setBackend(nullptr);
}

}  // namespace plat
