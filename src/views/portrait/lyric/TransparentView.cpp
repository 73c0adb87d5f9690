/*
 * Sorts the page's mouse events and runs two timed displays. A press, drag or wheel step in the
 * lyric goes to `showBlur`, which places the hint and starts a count-down that ends in
 * `dismissBlur`; elsewhere the event passes to `DragView`. Pointer moves slide the strip in, and a
 * repeating check slides it out, with `animating_` holding off a new slide-in while a marked one
 * runs. The first frame change that finds a strip plays the opening slide, so `floatContainer` has
 * to be set before it.
 */
#include "views/portrait/lyric/TransparentView.h"

#include "foundation/dispatch/BlockTimer.h"
#include "lyrics/float/FloatMainView.h"
#include "lyrics/view/LayerLayout.h"
#include "lyrics/view/LyricView.h"
#include "platform/layer/Transaction.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"
#include "platform/view/Cursor.h"
#include "platform/view/TrackingArea.h"
#include "platform/view/Window.h"
#include "player/playback/PlayingInfo.h"
#include "views/portrait/seekhint/SeekHintView.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

/// Posted by the main form once its window has left full screen.
constexpr const char* kFullScreenDidExit = "ZQNotificationFullScreenDidExit";

}  // namespace

// Set-up is a second step because `_innerInit` calls `shared_from_this`, which works only once a
// shared pointer owns the view; in the constructor it would throw.
std::shared_ptr<TransparentView> TransparentView::create(const plat::Rect& frame, Page page) {
    auto view = std::make_shared<TransparentView>(frame, std::move(page));
    view->_innerInit();
    return view;
}

void TransparentView::_innerInit() {
    firstIn_ = true;
    downInLyric_ = false;
    downCursor_.reset();
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), kTrackingOptions, shared_from_this());
    addTrackingArea(trackingArea_);
    const std::weak_ptr<TransparentView> weakSelf = std::static_pointer_cast<TransparentView>(shared_from_this());
    fullScreenExit_ = plat::NotificationCenter::defaultCenter().addObserver(kFullScreenDidExit,
                                                                            [weakSelf](const plat::Notification&) {
                                                                                if (const auto self = weakSelf.lock())
                                                                                    self->notifiDidReceive();
                                                                            });
    // The overlay owns the observation, so `this` outlives it.
    frameObservation_ =
        observeFrame(plat::Observable<plat::Rect>::kNew, [this](const plat::Rect&) { frameDidChange(); });
}

// Both timers repeat until they are invalidated, so they are stopped here along with the overlay.
TransparentView::~TransparentView() {
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    if (floatCheckTimer_) floatCheckTimer_->invalidate();
    if (const auto timer = blurViewDismissTimer_.lock()) timer->invalidate();
}

void TransparentView::setShowViewType(PortraitBackground type) {
    showViewType_ = type;
    // The count-down stops first, or it would dismiss a second time later. The dismissal runs even
    // with no hint up, so the lyric rolls back on every call.
    if (const auto timer = blurViewDismissTimer_.lock()) timer->invalidate();
    dismissBlur(false);
}

void TransparentView::setLyricView(const std::shared_ptr<LyricView>& view) {
    lyricView_ = view;
    // A hint that already exists gets the new target here; one made later picks it up in
    // `getSeekHintView`.
    if (const auto hint = seekHintView_.lock()) hint->seekDelegate = view;
}

// ---- The seek hint ----

bool TransparentView::takesEventInLyric(const plat::Event& event) const {
    const auto& song = page_.song;
    // Needs `page_.song` to be set, since it is read without a null check.
    if (!song->getCurrentLyric() || song->isStopped()) return false;
    // In the album mode any lyric layout takes the press; over singer photos only the centred one
    // does, so with photos and the side layout a press goes on to `DragView`.
    if (showViewType_ != PortraitBackground::kAlbum && lyricType_ != PortraitLyricLayout::kCentred) return false;
    const auto lyric = lyricView_.lock();
    // The lyric is the overlay's sibling: its frame and the window share
    // their origin on the page, so the two compare as they are.
    return lyric && lyric->frame().contains(event.locationInWindow);
}

void TransparentView::mouseDown(const plat::Event& event) {
    if (takesEventInLyric(event)) return showBlur();
    DragView::mouseDown(event);
}

void TransparentView::mouseDragged(const plat::Event& event) {
    if (takesEventInLyric(event)) return showBlur();
    DragView::mouseDragged(event);
}

void TransparentView::scrollWheel(const plat::Event& event) {
    if (takesEventInLyric(event)) return showBlur();
    DragView::scrollWheel(event);
}

void TransparentView::showBlur() {
    // Only the first press keeps the cursor: later ones would keep the hand.
    if (!downInLyric_) downCursor_ = plat::Cursor::current();
    plat::Cursor::pointingHand()->set();
    downInLyric_ = true;

    // Worked out at each showing: the lyric may show another number of
    // types than the first time.
    const auto lyric = lyricView_.lock();
    const auto count = static_cast<double>(lyric ? lyric->lyricsCount() : 0);
    const double lineSpace = lyric && lyric->layout() ? static_cast<double>(lyric->layout()->lineSpace()) : 0;
    // One line per type with spacing between them: two types at line space 10 give 10 + 70 = 80.
    // With no lyric the sum is zero or negative for a normal spacing, and the minimum of one line,
    // 35, holds.
    const double height = std::max(kHintLineHeight, lineSpace * (count - 1) + kHintLineHeight * count);
    const auto parent = superview();
    const double parentHeight = parent ? parent->frame().height() : frame().height();
    // Centred in the parent, whose coordinates the hint uses as a sibling, then raised: a parent
    // 600 high and a hint of 80 give 260 + 30 = 290.
    const plat::Rect rect{0, std::trunc((parentHeight - height) * 0.5) + kHintRaise, bounds().width(), height};
    getSeekHintView(rect)->setHidden(false);
    startHintCountDown();
}

// Each call replaces the running timer and refills the seconds, so the time counts from the last
// press, drag or wheel step.
void TransparentView::startHintCountDown() {
    if (const auto timer = blurViewDismissTimer_.lock()) timer->invalidate();
    lastSeconds_ = kHintSeconds;
    const std::weak_ptr<TransparentView> weakSelf = std::static_pointer_cast<TransparentView>(shared_from_this());
    // The block has to stop its own timer, which does not exist until the call below returns. This
    // shared slot is filled afterwards, and holds the timer weakly so that the block does not keep
    // its own timer alive.
    const auto ownTimer = std::make_shared<std::weak_ptr<plat::RunLoopTimer>>();
    const auto timer = zq_scheduledTimerWithTimeInterval(kHintTick, true, [weakSelf, ownTimer] {
        const auto self = weakSelf.lock();
        const auto timer = ownTimer->lock();
        if (!self) {
            if (timer) timer->invalidate();
            return;
        }
        // Tested before the subtraction and strictly below zero, so the hint goes a little after
        // 1.5 s: thirty ticks bring the count to about 0, and the 31st or 32nd, depending on
        // rounding, dismisses it.
        if (self->lastSeconds_ < 0) {
            self->dismissBlur(false);
            if (timer) timer->invalidate();
        }
        self->lastSeconds_ -= kHintTick;
    });
    *ownTimer = timer;
    blurViewDismissTimer_ = timer;
}

std::shared_ptr<SeekHintView> TransparentView::getSeekHintView(const plat::Rect& rect) {
    auto hint = seekHintView_.lock();
    if (!hint) {
        // The overlay keeps only a weak pointer, so the hint lasts through its place in the view
        // tree. Without a superview it is added nowhere and the caller's pointer may be the last.
        hint = page_.makeSeekHint(rect);
        if (const auto parent = superview()) {
            // The strip is the overlay's sibling on the page.
            if (const auto strip = floatContainer.lock()) {
                // Below the strip, so that the hint, as wide as the overlay, does not cover the
                // lyric buttons.
                parent->addSubview(hint, Ordering::Below, strip.get());
            } else {
                parent->addSubview(hint);
            }
        }
        hint->transparentView = std::static_pointer_cast<TransparentView>(shared_from_this());
        const auto lyric = lyricView_.lock();
        hint->setLyricView(lyric);
        hint->seekDelegate = lyric;
        hint->setHidden(true);
        seekHintView_ = hint;
    }
    // Set on reuse too, since the height follows the number of lyric types now shown.
    hint->setFrame(rect);
    return hint;
}

void TransparentView::dismissBlur(bool withoutAnimation) {
    if (const auto hint = seekHintView_.lock()) {
        if (withoutAnimation) {
            // `actionForLayer` lets a change of "hidden" animate, so hiding at once needs actions
            // turned off for this change alone.
            plat::Transaction::begin();
            plat::Transaction::setDisableActions(true);
            hint->setHidden(true);
            plat::Transaction::commit();
        } else {
            hint->setHidden(true);
        }
    }
    // The cursor is held weakly and may be gone, in which case the hand is left as it is. Clearing
    // it and the flag lets the next press keep a fresh cursor.
    if (const auto cursor = downCursor_.lock()) cursor->set();
    downCursor_.reset();
    downInLyric_ = false;
    if (const auto lyric = lyricView_.lock()) lyric->lyricRollback();
}

void TransparentView::cursorUpdate(const plat::Event& /*event*/) {
    // Puts the hand back when a cursor update arrives while the hint is up.
    if (downInLyric_) plat::Cursor::pointingHand()->set();
}

void TransparentView::mouseUp(const plat::Event& event) {
    if (page_.hiding && page_.hiding()) return;
    if (event.clickCount == 2) {
        // The presses of a double click in the lyric have themselves brought the hint up, so it is
        // taken down before the window changes size.
        dismissBlur(false);
        if (const auto host = window()) host->toggleFullScreen();
    }
    DragView::mouseUp(event);
}

// ---- The strip ----

plat::Rect TransparentView::stripFrame(bool hidden) const {
    const auto strip = floatContainer.lock();
    const plat::Rect stripFrame = strip ? strip->frame() : plat::Rect{};
    const plat::Rect own = frame();
    // The parent's right edge, taking the overlay's margin to be equal on both sides: minX 20 and
    // width 800 give 840. A strip 60 wide then sits at 780 when shown and at 840 when hidden.
    const double x = 2 * own.minX() + own.width();
    return {hidden ? x : x - stripFrame.width(), std::round((own.height() - stripFrame.height()) * 0.5),
            stripFrame.width(), stripFrame.height()};
}

void TransparentView::frameDidChange() {
    const auto strip = floatContainer.lock();
    if (!strip) return;
    // Each later resize leaves the strip out at the new edge until the pointer calls it in; the
    // first time, this is where the opening slide starts.
    strip->setFrame(stripFrame(true));
    if (!firstIn_) return;
    firstIn_ = false;
    slideStrip(stripFrame(false), true);
    _innerHideFloatContainerCheck();
}

void TransparentView::slideStrip(const plat::Rect& target, bool markSliding) {
    const auto strip = floatContainer.lock();
    if (!strip) return;
    // Only slides inward are marked. An outward one leaves the flag clear, so the pointer can call
    // the strip back halfway.
    if (markSliding) animating_ = true;
    const std::weak_ptr<TransparentView> weakSelf = std::static_pointer_cast<TransparentView>(shared_from_this());
    // The first block captures locals by reference and must run before this call returns; the
    // second runs later and so holds the overlay weakly.
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext& context) {
            context.setDuration(kSlideSeconds);
            plat::animator(std::static_pointer_cast<plat::View>(strip)).setFrame(target);
        },
        [weakSelf, markSliding] {
            const auto self = weakSelf.lock();
            if (self && markSliding) self->animating_ = false;
        });
}

void TransparentView::_innerHideFloatContainerCheck() {
    if (floatCheckTimer_) floatCheckTimer_->invalidate();
    floatCheckTimer_.reset();
    const std::weak_ptr<TransparentView> weakSelf = std::static_pointer_cast<TransparentView>(shared_from_this());
    floatCheckTimer_ = zq_scheduledTimerWithTimeInterval(kStripCheckSeconds, true, [weakSelf] {
        const auto self = weakSelf.lock();
        const auto host = self ? self->window() : nullptr;
        const auto strip = self ? self->floatContainer.lock() : nullptr;
        // Without a window or strip the check skips this round and keeps repeating.
        if (!host || !strip) return;
        // Compared with the shown place, not the strip's current frame, so a strip still sliding
        // in is judged by where it will stand.
        if (self->stripFrame(false).contains(host->mouseLocationOutsideOfEventStream())) return;
        // An open pop-up belongs to the strip, so the strip stays although the pointer has moved
        // off it.
        if (strip->isPopWindowShowing()) return;
        // The check ends once it sends the strip out; `_innerCheckFloatShow` starts a new one with
        // the next slide-in.
        self->floatCheckTimer_->invalidate();
        self->floatCheckTimer_.reset();
        self->animating_ = false;
        self->slideStrip(self->stripFrame(true), false);
    });
}

void TransparentView::_innerCheckFloatShow() {
    const auto photos = singerPhotoContainer.lock();
    // While the singer photos are showing, the strip stays away; during a marked slide, further
    // moves must not restart it.
    if ((photos && !photos->isHidden()) || animating_) return;
    const auto strip = floatContainer.lock();
    const auto host = window();
    if (!strip || !host) return;
    const plat::Rect shown = stripFrame(false);
    if (strip->frame() == shown || !shown.contains(host->mouseLocationOutsideOfEventStream())) return;
    slideStrip(shown, true);
    _innerHideFloatContainerCheck();
}

void TransparentView::mouseMoved(const plat::Event& event) {
    _innerCheckFloatShow();
    DragView::mouseMoved(event);
}

void TransparentView::hideFloatMainView() {
    const auto strip = floatContainer.lock();
    if (!strip) return;
    const plat::Rect now = strip->frame();
    slideStrip({frame().maxX(), now.minY(), now.width(), now.height()}, false);
}

void TransparentView::updateTrackingAreas() {
    DragView::updateTrackingAreas();
    // A tracking area keeps the rectangle it was made with, so a changed size needs a new one;
    // equal bounds leave the old one in place.
    if (!trackingArea_ || trackingArea_->rect() == bounds()) return;
    removeTrackingArea(*trackingArea_);
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), kTrackingOptions, shared_from_this());
    addTrackingArea(trackingArea_);
}

plat::ActionAnswer TransparentView::actionForLayer(plat::Layer& /*layer*/, const std::string& key) {
    // Keys must match exactly: "contents", for one, gets no action and so changes without a fade.
    return key == "hidden" ? plat::ActionAnswer::proceed() : plat::ActionAnswer::none();
}
