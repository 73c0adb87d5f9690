/*
 * Keeps a DesktopWindow for each model window that has been ordered in or miniaturised, found by
 * the window's address in two maps that must change together: the hosts, and weak references
 * telling whether that address still belongs to the same window. Model changes come in through
 * windowDidChange and go to the host. Before each wait of the main loop an observer drops the
 * hosts of windows that are gone and refreshes the rest. The screens are read first of all,
 * because that sets the coordinates each host is later built with.
 */
#include "platform/desktop/DesktopWindowSystem.h"

#include "platform/desktop/GtkMenuPopUp.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Cursor.h"
#include "platform/view/Menu.h"
#include "platform/view/Screen.h"
#include "platform/view/StatusBar.h"
#include "platform/view/Window.h"

namespace plat {

namespace {

// Set from the end of the constructor to the start of the destructor, so that the static
// gtkWindowOf can reach the instance; outside that span it answers nullptr.
DesktopWindowSystem* gInstalled = nullptr;

/// The kit's cursor names as the desktop's cursor theme names them.
const char* cursorName(const std::string& name) {
    if (name == "pointingHand") return "pointer";
    if (name == "iBeam") return "text";
    if (name == "resizeLeftRight") return "ew-resize";
    // Names without a counterpart above get the plain arrow instead of failing.
    return "default";
}

}  // namespace

DesktopWindowSystem::DesktopWindowSystem() {
    // Must come before any host is made: a DesktopWindow keeps its own const copy of coordinates_,
    // so a later change here would not reach it.
    refreshScreens();
    // Before the display cycle (order 0), which clears the marks read here.
    refresher_ = std::make_shared<RunLoopObserver>(kRunLoopBeforeWaiting, true, -1,
                                                   [this](RunLoopObserver&, RunLoopActivity) { refreshWindows(); });
    RunLoop::main().addObserver(refresher_, RunLoopMode::Default);
    // Registered for event tracking too, so windows go on being redrawn while the loop runs in
    // that mode.
    RunLoop::main().addObserver(refresher_, RunLoopMode::EventTracking);
    Menu::setChooser(popUpGtkMenu);
    compositedHandler_ =
        g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(onCompositedChanged), this);
    gInstalled = this;
    WindowSystem::setCurrent(this);
}

DesktopWindowSystem::~DesktopWindowSystem() {
    // Uninstalled before anything is torn down, so neither the current window system nor
    // gInstalled leads to a half-destroyed object while the hosts go.
    WindowSystem::setCurrent(nullptr);
    gInstalled = nullptr;
    g_signal_handler_disconnect(gdk_screen_get_default(), compositedHandler_);
    Menu::setChooser(nullptr);
    refresher_->invalidate();
    hosts_.clear();
}

bool DesktopWindowSystem::isCompositing() const { return gdk_screen_is_composited(gdk_screen_get_default()); }

void DesktopWindowSystem::onCompositedChanged(GdkScreen* /*screen*/, gpointer /*data*/) {
    NotificationCenter::defaultCenter().post(kScreenCompositingDidChangeNotification);
}

void DesktopWindowSystem::refreshScreens() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<std::shared_ptr<Screen>> screens;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        GdkRectangle work;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
        // The first monitor's lower edge is the reference for all the screens: y 0 and height 1080
        // give 1080. It has to be set before rect is first called, which converts through
        // coordinates_.
        if (i == 0) coordinates_.bottom = geometry.y + geometry.height;
        const auto rect = [&](const GdkRectangle& r) {
            return coordinates_.kitRect(r.x, r.y, {static_cast<double>(r.width), static_cast<double>(r.height)});
        };
        screens.push_back(std::make_shared<Screen>(rect(geometry), rect(work), gdk_monitor_get_scale_factor(monitor)));
    }
    Screen::setScreens(std::move(screens));
}

// Finds the host by address and checks that the model behind it still lives. A stale entry is
// erased from both maps, which destroys its DesktopWindow, and counts as no host.
DesktopWindow* DesktopWindowSystem::hostOf(const Window& window) {
    const auto it = hosts_.find(&window);
    if (it == hosts_.end()) return nullptr;
    // The same address may hold a new window once the old one is gone.
    if (models_[&window].expired()) {
        hosts_.erase(it);
        models_.erase(&window);
        return nullptr;
    }
    return it->second.get();
}

// Returns the existing host or makes one. The window must be owned by a shared_ptr, or
// shared_from_this throws. The reference stays valid after the move into the map, since only the
// pointer moves, not the DesktopWindow.
DesktopWindow& DesktopWindowSystem::makeHost(Window& window) {
    if (auto* host = hostOf(window)) return *host;
    auto host = std::make_unique<DesktopWindow>(window.shared_from_this(), coordinates_);
    auto& made = *host;
    hosts_[&window] = std::move(host);
    models_[&window] = window.weak_from_this();
    return made;
}

GtkWindow* DesktopWindowSystem::gtkWindowOf(const Window& window) {
    if (!gInstalled) return nullptr;
    auto* host = gInstalled->hostOf(window);
    return host ? host->gtkWindow() : nullptr;
}

void DesktopWindowSystem::windowDidChange(Window& window, WindowChange change) {
    // A status item's window stays a model for layout and events: the tray
    // shows the item from its icon's drawing.
    if (StatusBar::systemStatusBar().hostsWindow(window)) return;
    // Only these two changes create a host. Any other change to a window that was never shown ends
    // at the null check below.
    if (change == WindowChange::OrderedIn || change == WindowChange::Miniaturized) {
        auto& host = makeHost(window);
        if (change == WindowChange::Miniaturized) host.iconify();
        else host.show();
        return;
    }
    auto* host = hostOf(window);
    if (!host) return;
    switch (change) {
        case WindowChange::OrderedOut:
            // A window that is miniaturised when it is ordered out is not hidden here; its
            // Miniaturized change goes to iconify() instead.
            if (!window.isMiniaturized()) host->hide();
            break;
        case WindowChange::Frame: host->applyFrame(); break;
        case WindowChange::Look: host->applyLook(); break;
        default: break;
    }
}

void DesktopWindowSystem::requestFullScreen(Window& window, bool enter) {
    if (auto* host = hostOf(window)) host->requestFullScreen(enter);
}

void DesktopWindowSystem::beginWindowDrag(Window& window, const Event& press) {
    if (auto* host = hostOf(window)) host->beginMoveDrag(press);
}

void DesktopWindowSystem::setCursor(const std::string& name) {
    GdkDisplay* display = gdk_display_get_default();
    GdkCursor* cursor = gdk_cursor_new_from_name(display, cursorName(name));
    for (const auto& [window, host] : hosts_) {
        // A host that is not realised has no GdkWindow yet and is passed over.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(host->gtkWindow()))) gdk_window_set_cursor(gdk, cursor);
    }
    // GDK windows take their own reference to the cursor, so the one made here is released.
    if (cursor) g_object_unref(cursor);
}

void DesktopWindowSystem::setCursorHidden(bool hidden) {
    if (!hidden) {
        // Showing the pointer again means setting the kit's current cursor anew on every host,
        // which replaces the blank one.
        setCursor(Cursor::current()->name());
        return;
    }
    GdkCursor* blank = gdk_cursor_new_for_display(gdk_display_get_default(), GDK_BLANK_CURSOR);
    for (const auto& [window, host] : hosts_) {
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(host->gtkWindow()))) gdk_window_set_cursor(gdk, blank);
    }
    if (blank) g_object_unref(blank);
}

int DesktopWindowSystem::doubleClickMilliseconds() {
    // Stays at 400 when there are no GTK settings to read; doubleClickInterval then answers 0.4
    // seconds.
    gint milliseconds = 400;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_get(settings, "gtk-double-click-time", &milliseconds, nullptr);
    }
    return milliseconds;
}

std::optional<double> DesktopWindowSystem::doubleClickInterval() { return doubleClickMilliseconds() / 1000.0; }

void DesktopWindowSystem::beep() { gdk_display_beep(gdk_display_get_default()); }

std::optional<Point> DesktopWindowSystem::pointerLocation() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return coordinates_.kitPoint(x, y);
}

void DesktopWindowSystem::refreshWindows() {
    for (auto it = hosts_.begin(); it != hosts_.end();) {
        if (models_[it->first].expired()) {
            // Erased first, because the key is read through the iterator that the next line
            // invalidates. Erasing from a map leaves the other iterators valid, so the walk goes
            // on from the one returned.
            models_.erase(it->first);
            it = hosts_.erase(it);
        } else {
            it->second->refresh();
            ++it;
        }
    }
}

}  // namespace plat
