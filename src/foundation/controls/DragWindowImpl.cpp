#include "foundation/controls/DragWindowImpl.h"

#include "platform/view/Window.h"

void DragWindowImpl::mouseDown(const plat::Event& event, plat::Window* window) const {
    if (event.type != plat::EventType::LeftMouseDown || !window) return;
    window->performWindowDrag(event);
}

// The window follows the drag itself once `performWindowDrag` has it; moving
// it here as well would move it twice.
void DragWindowImpl::mouseUp(const plat::Event& /*event*/, plat::Window* /*window*/) const {}

void DragWindowImpl::mouseDragged(const plat::Event& /*event*/, plat::Window* /*window*/) const {}
