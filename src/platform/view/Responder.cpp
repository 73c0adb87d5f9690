#include "platform/view/Responder.h"

#include "platform/Clock.h"

namespace plat {

double eventTimestampNow() {
    return std::chrono::duration<double>(Clock::current()->now().time_since_epoch()).count();
}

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
        case EventType::Swipe: break;
    }
}

}  // namespace plat
