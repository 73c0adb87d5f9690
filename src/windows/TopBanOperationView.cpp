/*
 * Lays an overlay over a window's content and takes it off again. The window's mouse-moved setting
 * travels in the overlay itself, so overlays can stack: a second one saves false, and the setting
 * from before the first returns when the first is removed.
 */
#include "windows/TopBanOperationView.h"

#include "platform/view/AlertSound.h"
#include "platform/view/Window.h"

void TopBanOperationView::showSelf(plat::Window& window) {
    const auto& content = window.contentView();
    const auto overlay = std::make_shared<TopBanOperationView>(content->bounds());
    overlay->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
    content->addSubview(overlay);
    // Read before the next line turns the setting off, or false would be saved as the old value.
    overlay->acceptMouseEvent_ = window.acceptsMouseMovedEvents();
    window.setAcceptsMouseMovedEvents(false);
}

void TopBanOperationView::hideSelf(plat::Window& window) {
    const auto& subviews = window.contentView()->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (const auto overlay = std::dynamic_pointer_cast<TopBanOperationView>(*it)) {
            // The overlay pointer is a copy, so the saved setting can still be read after the view
            // has left its parent.
            overlay->removeFromSuperview();
            window.setAcceptsMouseMovedEvents(overlay->acceptMouseEvent_);
            return;
        }
    }
    window.setAcceptsMouseMovedEvents(false);
}

void TopBanOperationView::mouseDown(const plat::Event& /*event*/) { plat::playAlertSound(plat::kUserAlertSound); }
