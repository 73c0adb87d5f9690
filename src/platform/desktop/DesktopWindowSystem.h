#pragma once

#include "platform/desktop/DesktopCoordinates.h"
#include "platform/desktop/DesktopWindow.h"
#include "platform/runloop/RunLoopObserver.h"
#include "platform/view/WindowSystem.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>

namespace plat {

/// Hosts the model's windows in GTK: a `DesktopWindow` for each window once
/// it is ordered in, the screens from GDK's monitors, the cursor, the alert
/// sound, the pointer and menu pop-ups. Installs itself as the current
/// window system while it lives. GTK must be initialised.
///
/// Thread contract: main thread only.
class DesktopWindowSystem : public WindowSystem {
public:
    DesktopWindowSystem();
    ~DesktopWindowSystem() override;
    DesktopWindowSystem(const DesktopWindowSystem&) = delete;
    DesktopWindowSystem& operator=(const DesktopWindowSystem&) = delete;

    void windowDidChange(Window& window, WindowChange change) override;
    void requestFullScreen(Window& window, bool enter) override;
    void beginWindowDrag(Window& window, const Event& press) override;
    void setCursor(const std::string& name) override;
    void beep() override;
    std::optional<Point> pointerLocation() override;
    /// GDK's composited state of the default screen.
    bool isCompositing() const override;
    std::optional<double> doubleClickInterval() override;
    /// X11 cannot hide the pointer until it moves: a blank cursor stands in
    /// on every window until the next motion shows the current one again.
    void setCursorHidden(bool hidden) override;

    /// "gtk-double-click-time", which the windows' click counting reads too.
    static int doubleClickMilliseconds();

    /// The GtkWindow showing `window`, nullptr when it has none (yet).
    static GtkWindow* gtkWindowOf(const Window& window);
    const DesktopCoordinates& coordinates() const { return coordinates_; }

private:
    DesktopWindow* hostOf(const Window& window);
    DesktopWindow& makeHost(Window& window);
    void refreshScreens();
    /// Before the main loop waits: drops hosts of windows that are gone,
    /// and lets the others queue their draws.
    void refreshWindows();
    static void onCompositedChanged(GdkScreen* screen, gpointer data);

    DesktopCoordinates coordinates_;
    std::map<const Window*, std::unique_ptr<DesktopWindow>> hosts_;
    std::map<const Window*, std::weak_ptr<Window>> models_;
    std::shared_ptr<RunLoopObserver> refresher_;
    gulong compositedHandler_ = 0;
};

}  // namespace plat
