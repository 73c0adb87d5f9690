/*
 * Finds and runs named actions along the responder chain, and routes an event to the virtual
 * handler for its type. Each responder keeps its action handlers in a map by name, which decides
 * both whether it answers an action and what then runs. sendAction() uses targetForAction() only
 * when it is given no target.
 */
#include "platform/view/Responder.h"

#include "platform/runloop/Clock.h"
#include "platform/view/Application.h"
#include "platform/view/Window.h"

namespace plat {

// Seconds since the epoch of the current Clock, so a stamp compares only with others from that
// clock.
double eventTimestampNow() { return std::chrono::duration<double>(Clock::current()->now().time_since_epoch()).count(); }

bool Responder::performAction(const std::string& action, const Object* sender) {
    const auto it = actions_.find(action);
    if (it == actions_.end()) return false;
    // A copy: the handler may replace itself.
    const ActionHandler handler = it->second;
    handler(sender);
    return true;
}

std::shared_ptr<Responder> targetForAction(const std::string& action) {
    const auto window = Application::shared().keyWindow();
    if (!window) return nullptr;
    std::shared_ptr<Responder> responder = window->firstResponder();
    // With no first responder, the search starts at the window itself.
    if (!responder) responder = window;
    for (; responder; responder = responder->nextResponder()) {
        if (responder->respondsToAction(action)) return responder;
    }
    return nullptr;
}

bool sendAction(const std::string& action, const std::shared_ptr<Responder>& target, const Object* sender) {
    if (action.empty()) return false;
    // A given target is final: if it does not answer the action, the result is false and the chain
    // is not searched.
    if (target) return target->performAction(action, sender);
    const auto responder = targetForAction(action);
    return responder && responder->performAction(action, sender);
}

// The handlers are virtual, so a subclass's override runs in place of the default that passes the
// event on.
void Responder::dispatch(const Event& e) {
    switch (e.type) {
        case EventType::LeftMouseDown: mouseDown(e); break;
        case EventType::LeftMouseUp: mouseUp(e); break;
        case EventType::LeftMouseDragged: mouseDragged(e); break;
        case EventType::RightMouseDown: rightMouseDown(e); break;
        case EventType::RightMouseUp: rightMouseUp(e); break;
        case EventType::RightMouseDragged: rightMouseDragged(e); break;
        case EventType::MouseMoved: mouseMoved(e); break;
        case EventType::MouseEntered: mouseEntered(e); break;
        case EventType::MouseExited: mouseExited(e); break;
        case EventType::CursorUpdate: cursorUpdate(e); break;
        case EventType::ScrollWheel: scrollWheel(e); break;
        case EventType::KeyDown: keyDown(e); break;
        case EventType::KeyUp: keyUp(e); break;
        case EventType::Swipe: swipeWithEvent(e); break;
    }
}

}  // namespace plat
