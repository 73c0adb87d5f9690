#pragma once

#include "platform/geometry/Geometry.h"

#include <memory>
#include <string>

namespace plat {

class TrackingArea;
class Window;

/// Event kinds, with the numbers callers compare against.
enum class EventType : int {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    CursorUpdate = 17,
    ScrollWheel = 22,
    Swipe = 31,
};

/// Where a gesture's scroll events are (bit values).
enum EventPhase : unsigned {
    kEventPhaseNone = 0,
    kEventPhaseBegan = 1,
    kEventPhaseChanged = 4,
    kEventPhaseEnded = 8,
    kEventPhaseCancelled = 16,
};

/// Modifier keys held during an event (bit values).
enum ModifierFlags : unsigned {
    kShiftKeyMask = 1u << 17,
    kControlKeyMask = 1u << 18,
    kOptionKeyMask = 1u << 19,
    kCommandKeyMask = 1u << 20,
};

/// One input event, as handed to responders.
struct Event {
    EventType type = EventType::MouseMoved;
    /// In the window's coordinates (origin at its bottom left).
    Point locationInWindow;
    std::weak_ptr<Window> window;
    int clickCount = 0;
    unsigned modifierFlags = 0;
    double deltaX = 0;
    double deltaY = 0;
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    unsigned phase = kEventPhaseNone;
    int keyCode = 0;
    std::string characters;
    /// Seconds on the clock in use.
    double timestamp = 0;
    /// For entered, exited, moved and cursor-update events of a tracking area.
    std::weak_ptr<TrackingArea> trackingArea;
};

/// Seconds on the clock in use, the time base of event timestamps.
double eventTimestampNow();

}  // namespace plat
