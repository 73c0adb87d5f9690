/*
 * Turns calls such as a press, scroll or key into events and delivers them to a window in its own
 * coordinates. The small helpers build an event without window, place or time; `send` moves the
 * pointer, picks the target by event type, fills those in and delivers. Plain pointer moves take
 * their own path, since the window being left must hear of them too. The state shared between
 * calls links a press to its drags and release, and one move to the next; its window references
 * are weak, so it keeps no window alive.
 */
#include "platform/view/EventInjector.h"

#include "platform/view/AlertSound.h"
#include "platform/view/Application.h"
#include "platform/view/Pointer.h"
#include "platform/view/Window.h"

#include <utility>

namespace plat {

namespace {

struct InjectorState {
    // Set by an accepted press, read by drags and emptied by the release.
    std::weak_ptr<Window> pressWindow;
    std::weak_ptr<Window> underPointer;
    /// A release counts the clicks of its press.
    int pressClickCount = 1;
};

InjectorState& injectorState() {
    static InjectorState s;
    return s;
}

/// A window that a modal session leaves reachable: the modal one and its children.
bool reachableDuringModal(const Window& window, const std::shared_ptr<Window>& modal) {
    // Starts at the window itself and climbs its parents, so the modal window, its children and
    // their children all pass.
    for (const Window* w = &window; w; w = w->parentWindow().get()) {
        if (w == modal.get()) return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<Window> EventInjector::windowAt(const Point& screenPoint) {
    // The first match wins, so the list's order decides between overlapping windows.
    for (const auto& window : Application::shared().orderedWindows()) {
        if (window->isVisible() && window->frame().contains(screenPoint) &&
            window->takesMouseEventAt(window->convertPointFromScreen(screenPoint))) {
            return window;
        }
    }
    return nullptr;
}

void EventInjector::send(Event event, const Point& screenPoint) {
    // Done before a target is sought, so the pointer moves even when the event is then dropped.
    setPointerLocation(screenPoint);
    event.timestamp = eventTimestampNow();
    auto& s = injectorState();
    std::shared_ptr<Window> target;
    switch (event.type) {
        case EventType::LeftMouseDown:
        case EventType::RightMouseDown: {
            target = windowAt(screenPoint);
            if (!target) return;
            const auto modal = Application::shared().modalWindow();
            // A refused press returns before `pressWindow` is set. After an earlier click has been
            // released, the drags and release of a refused one therefore find no target and are
            // dropped.
            if (modal && !reachableDuringModal(*target, modal)) {
                playAlertSound(kUserAlertSound);
                return;
            }
            s.pressWindow = target;
            break;
        }
        // The point is not tested against the frame, so a drag keeps reaching its window outside
        // the edges, with a location beyond its bounds.
        case EventType::LeftMouseDragged:
        case EventType::RightMouseDragged: target = s.pressWindow.lock(); break;
        case EventType::LeftMouseUp:
        case EventType::RightMouseUp:
            target = s.pressWindow.lock();
            // `target` already holds the window, so only the link to the press is dropped and the
            // release still arrives.
            s.pressWindow.reset();
            break;
        case EventType::KeyDown:
        case EventType::KeyUp: target = Application::shared().keyWindow(); break;
        default: target = windowAt(screenPoint); break;
    }
    // Also ends here when the pressed window has since been destroyed or no window is key.
    if (!target) return;
    event.window = target;
    event.locationInWindow = target->convertPointFromScreen(screenPoint);
    target->sendEvent(event);
}

namespace {

Event mouse(EventType type, int clickCount, unsigned modifiers) {
    Event e;
    e.type = type;
    e.clickCount = clickCount;
    e.modifierFlags = modifiers;
    return e;
}

Event key(EventType type, int keyCode, std::string characters, unsigned modifiers) {
    Event e;
    e.type = type;
    e.keyCode = keyCode;
    e.characters = std::move(characters);
    e.modifierFlags = modifiers;
    return e;
}

}  // namespace

void EventInjector::mouseDown(const Point& p, int clickCount, unsigned modifiers) {
    // Stored before sending, so a release injected while the press is being handled already finds
    // the count.
    injectorState().pressClickCount = clickCount;
    send(mouse(EventType::LeftMouseDown, clickCount, modifiers), p);
}

void EventInjector::mouseDragged(const Point& p, unsigned modifiers) {
    send(mouse(EventType::LeftMouseDragged, 0, modifiers), p);
}

void EventInjector::mouseUp(const Point& p, unsigned modifiers) {
    // A press with count 2 gives a release with count 2; the exchange puts 1 back for a release
    // that has no press of its own.
    send(mouse(EventType::LeftMouseUp, std::exchange(injectorState().pressClickCount, 1), modifiers), p);
}

void EventInjector::rightMouseDown(const Point& p) { send(mouse(EventType::RightMouseDown, 1, 0), p); }

void EventInjector::rightMouseUp(const Point& p) { send(mouse(EventType::RightMouseUp, 1, 0), p); }

void EventInjector::mouseMoved(const Point& p) {
    setPointerLocation(p);
    auto& s = injectorState();
    const auto now = windowAt(p);
    const auto before = s.underPointer.lock();
    // The window being left gets the new point in its own coordinates, before the entered window
    // gets its event.
    if (before && before != now) before->trackPointer(before->convertPointFromScreen(p));
    s.underPointer = now;
    if (!now) return;
    Event event = mouse(EventType::MouseMoved, 0, 0);
    event.window = now;
    event.locationInWindow = now->convertPointFromScreen(p);
    event.timestamp = eventTimestampNow();
    now->sendEvent(event);
}

void EventInjector::scrollWheel(const Point& p, double deltaX, double deltaY, unsigned phase, bool precise) {
    Event e = mouse(EventType::ScrollWheel, 0, 0);
    e.deltaX = e.scrollingDeltaX = deltaX;
    e.deltaY = e.scrollingDeltaY = deltaY;
    e.hasPreciseScrollingDeltas = precise;
    e.phase = phase;
    send(e, p);
}

void EventInjector::keyDown(int keyCode, std::string characters, unsigned modifiers) {
    // Keys have no place of their own; passing the present location leaves the pointer where it
    // is.
    send(key(EventType::KeyDown, keyCode, std::move(characters), modifiers), pointerLocation());
}

void EventInjector::keyUp(int keyCode, std::string characters, unsigned modifiers) {
    send(key(EventType::KeyUp, keyCode, std::move(characters), modifiers), pointerLocation());
}

void EventInjector::reset() { injectorState() = {}; }

}  // namespace plat
