/*
 * Lays photo items out in a row and scrolls the row by moving the bounds of the clip view around
 * it. The strip expects a clip view as its superview and a scroll view above that; without them
 * drags and releases do nothing. A drag moves the offset at once, while a release beyond an end
 * starts an animation. Both raise `springGeneration_`, which ends an animation begun earlier.
 */
#include "views/portrait/photos/SingerPhotoView.h"

#include "platform/controls/ClipView.h"
#include "platform/controls/ScrollView.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/TimingFunction.h"
#include "platform/runloop/Clock.h"
#include "views/portrait/photos/SingerPhotoItem.h"

#include <chrono>

void SingerPhotoView::addItem(const std::shared_ptr<SingerPhotoItem>& item) {
    if (!item) return;
    double x = static_cast<double>(insertSpaceWidth_);
    // With an inset of 10, a space of 5 and items 120 wide, the first item covers 10 to 130 and
    // the second 135 to 255.
    if (!itemArray_.empty()) x = static_cast<double>(itemSpace_) + itemArray_.back()->frame().maxX();
    const plat::Size size = item->frame().size;
    item->setFrame({x, 0, size.width, size.height});
    itemArray_.push_back(item);
    const plat::Rect strip = frame();
    // The width is worked out afresh from the last item, so the end inset is not added twice: 140
    // after one such item, 265 after two.
    setFrame({strip.origin, {item->frame().maxX() + static_cast<double>(insertSpaceWidth_), strip.height()}});
    addSubview(item);
    item->setHidden(false);
}

void SingerPhotoView::clear() {
    for (const auto& item : itemArray_) item->removeFromSuperview();
    itemArray_.clear();
    const plat::Rect strip = frame();
    setFrame({strip.origin, {0, strip.height()}});
}

std::shared_ptr<SingerPhotoItem> SingerPhotoView::getIndex(int position) const {
    if (position < 0 || position >= getCount()) return nullptr;
    return itemArray_[static_cast<std::size_t>(position)];
}

std::shared_ptr<plat::ClipView> SingerPhotoView::clipView() const {
    return std::dynamic_pointer_cast<plat::ClipView>(superview());
}

std::shared_ptr<plat::ScrollView> SingerPhotoView::scrollView() const {
    const auto clip = superview();
    return std::dynamic_pointer_cast<plat::ScrollView>(clip ? clip->superview() : nullptr);
}

void SingerPhotoView::mouseDragged(const plat::Event& event) {
    const auto clip = clipView();
    const auto scroll = scrollView();
    if (!clip || !scroll) return;
    // Makes a running spring-back give up at its next tick, so it does not pull against the
    // pointer.
    ++springGeneration_;
    const plat::Point offset = clip->bounds().origin;
    const double range = frame().width() - scroll->frame().width();
    const auto candidate = static_cast<float>(offset.x - event.deltaX);
    // With a range of 300 and a movement of 30, offset 100 becomes 70. From offset 10 the
    // candidate is −20, so the whole movement is damped instead: 10 − 6 = 4. A strip narrower than
    // the scroll view has a negative range, so every drag is damped.
    const double next = candidate > 0 && candidate < range ? candidate : offset.x - kElasticFactor * event.deltaX;
    clip->scrollToPoint({next, offset.y});
}

double SingerPhotoView::overshoot(double offset) const {
    const auto scroll = scrollView();
    const double range = frame().width() - (scroll ? scroll->frame().width() : 0);
    // A strip narrower than the scroll view has its only resting place at 0, so the whole offset
    // is undone. With a range of 300, −20 gives −20, 340 gives 40 and 150 gives 0.
    if (range < 0 || offset < 0) return offset;
    if (offset > range) return offset - range;
    return 0;
}

void SingerPhotoView::mouseUp(const plat::Event& /*event*/) {
    const auto clip = clipView();
    if (!clip || !scrollView()) return;
    const plat::Point start = clip->bounds().origin;
    const double back = overshoot(start.x);
    if (back == 0) return;
    const std::uint64_t generation = ++springGeneration_;
    const auto began = plat::Clock::current()->now();
    // Held weakly, so an animation under way does not keep a dropped strip alive.
    const std::weak_ptr<SingerPhotoView> weakSelf = std::static_pointer_cast<SingerPhotoView>(shared_from_this());
    // Runs on the animation ticks, so the release returns at once.
    plat::AnimationTimer::shared().add([weakSelf, generation, began, start, back](plat::Clock::TimePoint now) {
        const auto self = weakSelf.lock();
        const auto clip = self ? self->clipView() : nullptr;
        if (!clip || self->springGeneration_ != generation) return false;
        const double elapsed = std::chrono::duration<double>(now - began).count() / kSpringBackDuration;
        const double progress = plat::TimingFunction::easeIn().progress(elapsed);
        // Reckoned from the start and not from the last tick, so late ticks add no error. From 340
        // with 40 to undo, half progress gives 320 and full progress 300.
        clip->scrollToPoint({start.x - progress * back, start.y});
        return elapsed < 1;
    });
}
