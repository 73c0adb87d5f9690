/*
 * Converts the release point from window coordinates to the view's own before testing it, since
 * `bounds()` is expressed in the latter.
 */
#include "foundation/controls/XibView.h"

#include "platform/view/Window.h"

void XibView::mouseUp(const plat::Event& event) {
    const auto window = this->window();
    if (!window) return;
    const plat::Point point = convertPointFromView(event.locationInWindow, window->contentView().get());
    if (!bounds().contains(point)) return;
    if (const auto target = delegate()) target->viewDidClicked(*this);
}
