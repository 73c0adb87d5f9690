#pragma once

#include "platform/view/Event.h"

#include <memory>

namespace plat {

class Window;

/// Sends synthetic input at screen points, as the desktop would: a mouse
/// event goes to the topmost visible window there that does not ignore
/// mouse events; drags and the release follow the window of the press; keys
/// go to the key window. Every event moves the pointer. While a modal
/// session runs, presses on other windows are refused with the alert sound.
///
/// Thread contract: main thread only.
class EventInjector {
public:
    /// The window that a mouse event at `screenPoint` would reach.
    static std::shared_ptr<Window> windowAt(const Point& screenPoint);

    static void mouseDown(const Point& screenPoint, int clickCount = 1, unsigned modifiers = 0);
    static void mouseDragged(const Point& screenPoint, unsigned modifiers = 0);
    static void mouseUp(const Point& screenPoint, unsigned modifiers = 0);
    static void rightMouseDown(const Point& screenPoint);
    static void rightMouseUp(const Point& screenPoint);
    /// Moves the pointer: tracking areas of the windows it leaves and
    /// enters hear of it, and a window that accepts mouse-moved events gets it.
    static void mouseMoved(const Point& screenPoint);
    static void scrollWheel(const Point& screenPoint, double deltaX, double deltaY, unsigned phase = kEventPhaseNone,
                            bool precise = true);
    static void keyDown(int keyCode, std::string characters, unsigned modifiers = 0);
    static void keyUp(int keyCode, std::string characters, unsigned modifiers = 0);

    /// Forgets the press in progress and the window under the pointer (tests).
    static void reset();

private:
    static void send(Event event, const Point& screenPoint);
};

}  // namespace plat
