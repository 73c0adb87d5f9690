/*
 * Paints the backdrop and three buttons of a lyric window and decides when they show. Hovering
 * shows them; leaving starts a repeating check that hides them once the pointer is clear of the
 * window and no settings popover exists. Locking makes the window ignore the mouse except over the
 * lock button, so a poll then does the work of the tracking area. The flags locked_ and
 * mouseEnter_ steer this and are set before the code that shows, hides or paints runs.
 */
#include "lyrics/desktop/DesktopView.h"

#include "foundation/LogHelper.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/dispatch/BlockTimer.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "platform/app/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/Pointer.h"
#include "platform/view/Window.h"
#include "platform/view/WindowSystem.h"

#include <atomic>

namespace {

constexpr const char* kDesktopViewLogModule = "DesktopView";
constexpr double kButtonSize = 20;
constexpr double kButtonGap = 10;
constexpr double kButtonTop = 4;
// The backdrop where nothing can show through.
const plat::Color kOpaqueBackdrop{0x18 / 255.0, 0x18 / 255.0, 0x18 / 255.0, 1};

std::shared_ptr<PolymButton> imageButton(const plat::Rect& frame, const char* picture) {
    auto button = PolymButton::create(frame);
    // A missing picture leaves the button drawing nothing; it still works.
    button->normalImage = plat::Image::named(picture);
    button->hoverImage = button->normalImage;
    button->downImage = button->normalImage;
    button->normalAlpha = 0.8;
    button->hoverAlpha = 1.0;
    button->downAlpha = 0.6;
    button->updateImage();
    return button;
}

void showLockPicture(PolymButton& button, bool locked) {
    button.normalImage = plat::Image::named(locked ? "DesktopLock" : "DesktopUnlock");
    button.hoverImage = button.normalImage;
    button.downImage = button.normalImage;
    button.setState(locked ? 1 : 0);
}

void logOpaqueOnce() {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        PLIMO_LOG_INFO(kDesktopViewLogModule, "the screen does not composite: the lyric shows on an opaque backdrop");
    }
}

}  // namespace

DesktopView::DesktopView(const plat::Rect& frame) : DragView(frame) {
    answerAction("lockDidClicked:", [this](const plat::Object*) { lockDidClicked(); });
}

DesktopView::~DesktopView() {
    plat::stopTimer(leaveTimer_);
    plat::stopTimer(lockedPoll_);
    if (trackingArea_) removeTrackingArea(*trackingArea_);
}

std::shared_ptr<DesktopView> DesktopView::create(const plat::Rect& frame,
                                                 const std::shared_ptr<plat::Responder>& controller) {
    auto view = std::make_shared<DesktopView>(frame);
    const double top = frame.height() - kButtonTop - kButtonSize;
    const double middle = frame.width() / 2;
    // Columns -1, 0 and 1 lie 30 apart around the middle. In a view 700 by 110 the left edges are
    // 310, 340 and 370 and the bottom edge is 86.
    const auto place = [&](double column) {
        return plat::Rect{middle + column * (kButtonSize + kButtonGap) - kButtonSize / 2, top, kButtonSize,
                          kButtonSize};
    };
    auto lock = imageButton(place(-1), "DesktopUnlock");
    // The lock button's target is the view itself, which needs a shared pointer to it, so the
    // buttons are made here and not in the constructor.
    lock->setTarget(view);
    lock->setAction("lockDidClicked:");
    auto setting = imageButton(place(0), "DesktopSetting");
    setting->setTarget(controller);
    setting->setAction("openSetting:");
    auto close = imageButton(place(1), "DesktopClose");
    close->setTarget(controller);
    close->setAction("closeClick:");
    for (const auto& button : {lock, setting, close}) {
        // Loose side margins keep the row centred, and a loose bottom margin keeps it at the top
        // when the window changes size.
        button->setAutoresizingMask(plat::kViewMinXMargin | plat::kViewMaxXMargin | plat::kViewMinYMargin);
        view->addSubview(button);
    }
    view->lockBtn = lock;
    view->buttonOfSetting = setting;
    view->closeButton = close;
    return view;
}

std::weak_ptr<DesktopView> DesktopView::weakSelf() { return std::static_pointer_cast<DesktopView>(shared_from_this()); }

void DesktopView::awakeFromNib() {
    setWantsLayer(true);
    layer()->setCornerRadius(kCornerRadius);
    compositing_ = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kScreenCompositingDidChangeNotification, [weak = weakSelf()](const plat::Notification&) {
            // Repaints from the main loop with the last state asked for, so a change of
            // compositing does not count as a hover or a leave.
            plat::RunLoop::main().perform([weak] {
                if (const auto self = weak.lock()) self->applyBackground(self->backgroundShown_);
            });
        });
    _innerHiddenBackAndButton(true);
}

// ---- Showing and hiding ----

void DesktopView::_innerHiddenBackAndButton(bool hidden) {
    if (const auto close = closeButton.lock()) close->setHidden(hidden || locked_);
    if (const auto setting = buttonOfSetting.lock()) setting->setHidden(hidden || locked_);
    // The lock button ignores locked_, as it is the user's way back from the lock.
    if (const auto lock = lockBtn.lock()) lock->setHidden(hidden);
    applyBackground(!hidden && !locked_);
}

void DesktopView::applyBackground(bool shown) {
    // Kept even without a layer or compositing, so that a later repaint knows the state.
    backgroundShown_ = shown;
    if (!layer()) return;
    if (!plat::WindowSystem::screenComposites()) {
        logOpaqueOnce();
        layer()->setBackgroundColor(kOpaqueBackdrop);
        return;
    }
    layer()->setBackgroundColor(plat::Color::black().withAlpha(shown ? kHoverAlpha : 0));
}

void DesktopView::showControls() {
    mouseEnter_ = true;
    _innerHiddenBackAndButton(false);
}

void DesktopView::hideControls() {
    mouseEnter_ = false;
    _innerHiddenBackAndButton(true);
}

// ---- Hover ----

void DesktopView::updateTrackingAreas() {
    // An area with the same bounds is kept; otherwise the old one goes first, so that two areas
    // never report the pointer together.
    if (trackingArea_ && trackingArea_->rect() == bounds()) return;
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    trackingArea_ = std::make_shared<plat::TrackingArea>(
        bounds(), plat::kTrackingMouseEnteredAndExited | plat::kTrackingActiveAlways, shared_from_this());
    addTrackingArea(trackingArea_);
}

void DesktopView::mouseEntered(const plat::Event& /*event*/) {
    if (const auto host = window()) {
        host->makeMainWindow();
        host->makeKeyWindow();
    }
    // A pointer that comes back before the buttons were hidden cancels the leave check.
    plat::stopTimer(leaveTimer_);
    showControls();
}

void DesktopView::mouseExited(const plat::Event& /*event*/) { _innerStartTimeIfNeed(); }

void DesktopView::mouseUp(const plat::Event& event) {
    DragView::mouseUp(event);
    // A drag can end after the buttons were hidden; hiding again makes buttons and background
    // agree with mouseEnter_.
    if (!mouseEnter_) hideControls();
}

void DesktopView::_innerStartTimeIfNeed() {
    plat::stopTimer(leaveTimer_);
    leaveTimer_ = zq_scheduledTimerWithTimeInterval(kLeaveInterval, true, [weak = weakSelf()] {
        if (const auto self = weak.lock()) self->leaveTick();
    });
}

void DesktopView::leaveTick() {
    // Both early returns leave the timer running, so the question is asked again 0.1 seconds
    // later. With a margin of 4, a window 700 by 110 keeps its buttons while the pointer is within
    // 708 by 118.
    if (pointerNearWindow(kLeaveMargin)) return;
    if (hasSettingPopover && hasSettingPopover()) return;
    hideControls();
    plat::stopTimer(leaveTimer_);
}

bool DesktopView::pointerNearWindow(double margin) const {
    const auto host = window();
    return host && host->frame().insetBy(-margin, -margin).contains(plat::pointerLocation());
}

// ---- Lock ----

void DesktopView::lockDidClicked() {
    setLocked(!locked_);
    // The new value is copied into the block, so a further click cannot change what this write
    // stores.
    ZQDispatch::background(
        ZQBlockObj::blockObj([locked = locked_] { plat::UserDefaults::standard().setObject(kLockKey, locked); }));
}

void DesktopView::setLocked(bool locked) {
    locked_ = locked;
    if (const auto lock = lockBtn.lock()) showLockPicture(*lock, locked);
    applyPassThrough();
    if (const auto close = closeButton.lock()) close->setHidden(locked);
    if (const auto setting = buttonOfSetting.lock()) setting->setHidden(locked);
    applyBackground(!locked);
}

void DesktopView::lockInit(bool locked) {
    locked_ = locked;
    if (const auto lock = lockBtn.lock()) showLockPicture(*lock, locked);
    applyPassThrough();
}

void DesktopView::viewDidMoveToWindow() {
    DragView::viewDidMoveToWindow();
    // A lock set before the view had a window could not reach the window's mouse settings, so it
    // is applied now.
    applyPassThrough();
}

void DesktopView::applyPassThrough() {
    const auto host = window();
    if (host) {
        // The lock button alone keeps taking clicks, so the window can be
        // unlocked again.
        const auto lock = lockBtn.lock();
        std::optional<plat::Rect> kept;
        // The region is in window coordinates. When unlocked it stays empty, and passing that on
        // replaces the region of an earlier lock.
        if (locked_ && lock) kept = lock->convertRectToView(lock->bounds(), nullptr);
        host->setMouseEventRegion(kept);
        host->setIgnoresMouseEvents(locked_);
    }
    updateLockedPoll();
}

void DesktopView::updateLockedPoll() {
    // The poll lives only while the view is both locked and in a window; applyPassThrough asks
    // again when either changes.
    if (!locked_ || !window()) {
        plat::stopTimer(lockedPoll_);
        return;
    }
    if (lockedPoll_) return;
    lockedPoll_ = zq_scheduledTimerWithTimeInterval(kLeaveInterval, true, [weak = weakSelf()] {
        const auto self = weak.lock();
        if (!self) return;
        const auto host = self->window();
        if (!host || !host->isVisible()) return;
        // Entering goes by the bare frame, while leaveTick allows 4 more on the way out, so the
        // buttons do not flicker at the edge.
        if (host->frame().contains(plat::pointerLocation())) {
            if (!self->mouseEnter_) self->showControls();
        } else if (self->mouseEnter_ && !self->leaveTimer_) {
            // Only with no leave check running: the poll comes as often as the check, and a
            // restart each time could keep the check from ever firing.
            self->_innerStartTimeIfNeed();
        }
    });
}
