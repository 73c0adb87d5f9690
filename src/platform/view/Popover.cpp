/*
 * Shows a controller's view in a borderless child window placed beside an anchor rectangle, and
 * takes that window down again. show() converts the anchor to screen space, lets placement()
 * choose the frame, then builds the window and starts observing the notifications that may close
 * it. Escape and both observers end in close(), as a direct request does. Whether window_ is set
 * is the one record of being shown, so show() and close() both branch on it.
 */
#include "platform/view/Popover.h"

#include "platform/layer/Layer.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/Application.h"
#include "platform/view/Screen.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

#include <algorithm>

namespace plat {

namespace {

/// The borderless window a popover lives in: it may become key, and
/// Escape closes the popover when it is set to.
class PopoverWindow : public Window {
public:
    // The reference is weak because the popover owns this window; a strong one would form a cycle
    // and neither would be freed.
    PopoverWindow(const Rect& frame, std::weak_ptr<Popover> popover)
        : Window(frame, kWindowStyleBorderless), popover_(std::move(popover)) {}
    bool canBecomeKeyWindow() const override { return true; }
    void keyDown(const Event& event) override {
        const auto popover = popover_.lock();
        if (popover && event.keyCode == Popover::kKeyCodeEscape && popover->closesWhenEscapePressed()) {
            popover->close();
            return;
        }
        Window::keyDown(event);
    }

private:
    std::weak_ptr<Popover> popover_;
};

bool isWindow(const Notification& note, const Window* window) { return note.object.object().get() == window; }

}  // namespace

// close() cannot serve here, since shared_from_this() throws once the last owner is gone. The
// window is therefore detached and closed directly.
Popover::~Popover() {
    if (window_) {
        if (const auto parent = window_->parentWindow()) parent->removeChildWindow(*window_);
        window_->close();
    }
}

Rect Popover::placement(const Rect& a, const Size& s, PopoverDirection direction, const Rect& visible) const {
    Point origin;
    switch (direction) {
        case PopoverDirection::None:
            // Below the anchor, unless only above it is there room for it.
            origin = {a.midX() - s.width / 2, a.minY() - s.height};
            // Y points up. An anchor from y 100 to 120 and a height of 150 give an origin of -50;
            // in a visible frame from 0 to 875 that is too low, while 120 + 150 = 270 fits, so the
            // origin becomes 120.
            if (origin.y < visible.minY() && a.maxY() + s.height <= visible.maxY()) origin.y = a.maxY();
            break;
        case PopoverDirection::Above: origin = {a.midX() - s.width / 2, a.maxY()}; break;
        case PopoverDirection::Left: origin = {a.minX() - s.width, a.midY() - s.height / 2}; break;
        case PopoverDirection::Right: origin = {a.maxX(), a.midY() - s.height / 2}; break;
    }
    // Inside the visible frame; a popover larger than it keeps its top left there.
    origin.x = std::max(visible.minX(), std::min(origin.x, visible.maxX() - s.width));
    // The top limit is applied last, so it wins when both cannot hold: a height of 1000 in a frame
    // from 0 to 875 gives y = -125, with the top edge at 875 and the overflow at the bottom. For x
    // the left limit is applied last.
    origin.y = std::min(visible.maxY() - s.height, std::max(origin.y, visible.minY()));
    return {origin, s};
}

void Popover::show(const Rect& rect, const std::shared_ptr<View>& view, PopoverDirection direction) {
    const auto parent = view ? view->window() : nullptr;
    if (!parent || !content_) return;
    const auto& contentView = content_->view();
    if (!contentView) return;
    // A null view converts to window coordinates, from which the parent window can go on to screen
    // space.
    const Rect inWindow = view->convertRectToView(rect, nullptr);
    const Rect anchor{parent->convertPointToScreen(inWindow.origin), inWindow.size};
    const auto screen = parent->screen() ? parent->screen() : Screen::mainScreen();
    const Rect frame = placement(anchor, contentView->frame().size, direction, screen->visibleFrame());

    // A popover already shown is only moved: its parent window, content and observers stay, and
    // viewDidAppear() is not sent again.
    if (window_) {
        window_->setFrame(frame);
        return;
    }
    window_ = Window::make<PopoverWindow>(frame, weak_from_this());
    window_->setOpaque(false);
    window_->setBackgroundColor(Color::clear());
    // The fill is a view of its own under the content, so that the content
    // may clear its window's background and the fill still shows.
    const auto fill = std::make_shared<View>(Rect{{0, 0}, frame.size});
    fill->setWantsLayer(true);
    fill->layer()->setBackgroundColor(color_);
    contentView->setFrameOrigin({0, 0});
    fill->addSubview(contentView);
    window_->setContentView(fill);
    parent->addChildWindow(window_);
    window_->makeKeyAndOrderFront();
    content_->viewDidAppear();

    // The observers hold the popover weakly, so that being registered does not keep it alive.
    const std::weak_ptr<Popover> weak = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    inactive_ = center.addObserver(kApplicationDidResignActiveNotification, [weak](const Notification&) {
        const auto self = weak.lock();
        if (self && self->closeOnInactive_) self->close();
    });
    resignKey_ = center.addObserver(kWindowDidResignKeyNotification, [weak](const Notification& note) {
        const auto self = weak.lock();
        // The observer is not bound to one window, so the notification's object is compared with
        // this popover's own.
        if (self && self->closeOnResignKey_ && isWindow(note, self->window_.get())) self->close();
    });
}

void Popover::close() {
    if (!window_) return;
    // Keeps the popover alive to the end of this method, even if the delegate drops the last other
    // reference.
    const auto self = shared_from_this();
    inactive_ = {};
    resignKey_ = {};
    // Emptying window_ before the window closes makes a nested close() return at once, so the
    // delegate is told once.
    const auto window = std::move(window_);
    window_.reset();
    if (const auto parent = window->parentWindow()) parent->removeChildWindow(*window);
    window->close();
    // Told last, the delegate finds isShown() already false and can show the popover again.
    if (const auto d = delegate()) d->popoverDidClose(*this);
}

}  // namespace plat
