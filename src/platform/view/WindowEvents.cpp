/*
 * Routes a window's events to views and responders. Presses are hit-tested and remembered, so the
 * drags and the release that follow reach the pressed view even when the pointer has left it.
 * Scrolls and swipes go to the view under the pointer, and keys go to the main menu before the
 * first responder. Pointer moves are compared with the inside flag stored on each tracking area,
 * which turns them into enter, move, exit and cursor events.
 */
#include "platform/view/Application.h"
#include "platform/view/Cursor.h"
#include "platform/view/Menu.h"
#include "platform/view/StatusBar.h"
#include "platform/view/SwipeTracking.h"
#include "platform/view/Window.h"

#include <functional>
#include <utility>

namespace plat {

namespace {

bool isPress(EventType t) { return t == EventType::LeftMouseDown || t == EventType::RightMouseDown; }
bool isDragOrRelease(EventType t) {
    return t == EventType::LeftMouseDragged || t == EventType::RightMouseDragged || t == EventType::LeftMouseUp ||
           t == EventType::RightMouseUp;
}

void forEachVisibleView(View& view, const std::function<void(View&)>& visit) {
    if (view.isHidden()) return;
    visit(view);
    // The list is copied, so a visit that changes the subviews does not disturb the loop.
    const auto subviews = view.subviews();
    for (const auto& sub : subviews) forEachVisibleView(*sub, visit);
}

}  // namespace

void Window::sendEvent(const Event& event) {
    auto& app = Application::shared();
    if (isPress(event.type)) {
        const auto hit = frameView_->hitTest(event.locationInWindow);
        // A press on a status item leaves the application inactive: the
        // item's owner reads that to tell a click that should bring the
        // application back.
        const bool activates = !StatusBar::systemStatusBar().hostsWindow(*this);
        // In an active application, a press on a non-key window that can become key gives false ||
        // (true && true), so it counts as a first mouse. A status item's window that is already
        // key gives false, and its press goes straight to the view.
        const bool firstMouse = (activates && !app.isActive()) || (!isKeyWindow() && canBecomeKeyWindow());
        if (firstMouse) {
            orderFront();
            makeKeyWindow();
            makeMainWindow();
            if (activates) app.becomeActive();
            // The press is used up by raising the window unless the view accepts first mouse;
            // pressedView_ is then not set from it.
            if (!hit || !hit->acceptsFirstMouse(event)) return;
        }
        // Stored even when null, so a press that hits nothing leaves its drags without a target.
        pressedView_ = hit;
        if (!hit) return;
        if (hit->acceptsFirstResponder()) makeFirstResponder(hit);
        hit->dispatch(event);
        return;
    }
    if (isDragOrRelease(event.type)) {
        if (draggingWindow_) {
            // Measured in screen space, because the window moves under the pointer while window
            // coordinates move with it. From origin (100, 100), a pointer going from (150, 150) to
            // (170, 140) puts the origin at (120, 90).
            setFrameOrigin(dragStartOrigin_ + (convertPointToScreen(event.locationInWindow) - dragStartInScreen_));
        }
        // The view may have gone since the press; the drag or release is then dropped.
        if (const auto target = pressedView_.lock()) target->dispatch(event);
        if (event.type == EventType::LeftMouseUp || event.type == EventType::RightMouseUp) {
            pressedView_.reset();
            if (std::exchange(draggingWindow_, false)) saveFrame();
        }
        return;
    }
    switch (event.type) {
        case EventType::ScrollWheel:
            // A scroll taken by swipe tracking does not reach the view.
            if (feedSwipe(event)) return;
            if (const auto hit = frameView_->hitTest(event.locationInWindow)) hit->dispatch(event);
            return;
        case EventType::Swipe:
            if (const auto hit = frameView_->hitTest(event.locationInWindow)) hit->dispatch(event);
            return;
        case EventType::KeyDown:
        case EventType::KeyUp: {
            // A key the menu performs stops here; otherwise the window itself takes it when there
            // is no first responder.
            if (const auto& menu = app.mainMenu(); menu && menu->performKeyEquivalent(event)) return;
            const auto responder = firstResponder();
            (responder ? *responder : static_cast<Responder&>(*this)).dispatch(event);
            return;
        }
        case EventType::MouseMoved:
            Cursor::setHiddenUntilMouseMoves(false);
            trackPointer(event.locationInWindow);
            if (acceptsMouseMoved_) {
                if (const auto responder = firstResponder()) responder->dispatch(event);
            }
            return;
        default: return;
    }
}

void Window::trackPointer(const Point& inWindow) {
    const auto& app = Application::shared();
    struct Crossing {
        std::shared_ptr<Responder> owner;
        Event event;
    };
    // Crossings are gathered first and delivered after the walk, so handlers run when no view or
    // area is being iterated. Each entry holds its owner, which keeps it alive until its event is
    // sent.
    std::vector<Crossing> entered, moved, exited, cursor;
    const auto first = firstResponder();
    forEachVisibleView(*frameView_, [&](View& view) {
        for (const auto& area : view.trackingAreas()) {
            const unsigned o = area->options();
            const auto owner = area->owner();
            if (!owner) continue;
            const bool active = (o & kTrackingActiveAlways) || ((o & kTrackingActiveInActiveApp) && app.isActive()) ||
                                ((o & kTrackingActiveInKeyWindow) && app.isActive() && isKeyWindow()) ||
                                ((o & kTrackingActiveWhenFirstResponder) && isKeyWindow() && first == owner);
            // An inactive area keeps its old inside flag, so an exit can still be reported by a
            // later move once it is active.
            if (!active) continue;
            const Rect rect = (o & kTrackingInVisibleRect) ? view.bounds() : area->rect();
            // An invisible window counts as outside for its areas, whatever the point.
            const bool inside = visible_ && rect.contains(view.convertPointFromView(inWindow, nullptr));
            Event e;
            e.locationInWindow = inWindow;
            e.window = weak_from_this();
            e.timestamp = eventTimestampNow();
            e.trackingArea = area;
            if (inside && !area->isInside()) {
                if (o & kTrackingMouseEnteredAndExited) entered.push_back({owner, e});
                if (o & kTrackingCursorUpdate) cursor.push_back({owner, e});
            }
            if (inside && (o & kTrackingMouseMoved)) moved.push_back({owner, e});
            if (!inside && area->isInside() && (o & kTrackingMouseEnteredAndExited)) exited.push_back({owner, e});
            area->setInside(inside);
        }
    });
    const auto deliver = [](std::vector<Crossing>& crossings, EventType type) {
        for (auto& c : crossings) {
            c.event.type = type;
            c.owner->dispatch(c.event);
        }
    };
    // Moving from one area to another sends the new area's enter and move before the old one's
    // exit. Cursor updates come last, after the exit handlers have run.
    deliver(entered, EventType::MouseEntered);
    deliver(moved, EventType::MouseMoved);
    deliver(exited, EventType::MouseExited);
    deliver(cursor, EventType::CursorUpdate);
}

}  // namespace plat
