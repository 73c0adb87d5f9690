#pragma once

#include "platform/geometry/Geometry.h"

#include <optional>
#include <string>

namespace plat {

struct Event;
class Window;

/// Posted on the default centre when the screen starts or stops compositing.
inline constexpr const char* kScreenCompositingDidChangeNotification = "ScreenCompositingDidChangeNotification";

/// What of a window's model changed that a window system shows.
enum class WindowChange {
    OrderedIn,
    OrderedOut,
    Miniaturized,
    Frame,
    /// Title, style, level, alpha, opacity, mouse transparency, size limits,
    /// parent or modality.
    Look,
};

/// A desktop that hosts the model's windows. Headless there is none and the
/// model is the whole truth; with one installed the model tells it of every
/// change, asks it for what only it can do (full screen, window drags), and
/// follows what it reports back through the window's `systemDid…` calls.
///
/// Thread contract: main thread only.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual void windowDidChange(Window& window, WindowChange change) = 0;
    /// Asks to enter or leave full screen; the answer comes later through
    /// `Window::systemDidChangeFullScreen`.
    virtual void requestFullScreen(Window& window, bool enter) = 0;
    virtual void beginWindowDrag(Window& window, const Event& press) = 0;
    /// One of the cursor names of `Cursor`.
    virtual void setCursor(const std::string& name) = 0;
    virtual void beep() = 0;
    /// The pointer in screen space, when the system knows it.
    virtual std::optional<Point> pointerLocation() = 0;
    /// Whether a compositor blends non-opaque windows over what lies
    /// beneath; without one their clear parts show black.
    virtual bool isCompositing() const { return true; }

    /// The current system's answer; headless, windows are always blended.
    static bool screenComposites();

    /// Seconds within which a second press counts as a double click, when
    /// the system says.
    virtual std::optional<double> doubleClickInterval() { return std::nullopt; }
    /// Blanks the pointer (`hidden`), or shows the current cursor again.
    virtual void setCursorHidden(bool /*hidden*/) {}

    static WindowSystem* current();
    /// The installer keeps it alive until it sets another (or nullptr).
    static void setCurrent(WindowSystem* system);
};

}  // namespace plat
