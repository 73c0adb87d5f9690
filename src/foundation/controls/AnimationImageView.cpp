#include "foundation/controls/AnimationImageView.h"

#include "foundation/dispatch/BlockTimer.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <cmath>

AnimationImageView::~AnimationImageView() { stop(); }

void AnimationImageView::setImage(std::shared_ptr<plat::Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

// A count below 1 would make the interval a division by zero (or negative):
// such a view stays still until its owner sets a real count.
void AnimationImageView::start() {
    if (animationTimer_ || imageCount_ < 1) return;
    const double interval = duration_ / static_cast<double>(imageCount_);
    animationTimer_ = zq_scheduledTimerWithTimeInterval(interval, true, [weak = weak_from_this()] {
        if (const auto view = weak.lock()) static_cast<AnimationImageView&>(*view).tick();
    });
}

void AnimationImageView::stop() {
    if (animationTimer_) animationTimer_->invalidate();
    animationTimer_.reset();
}

void AnimationImageView::tick() {
    if (++currentIndex_ >= imageCount_) currentIndex_ = 0;
    setNeedsDisplay();
}

void AnimationImageView::draw(plat::GraphicsContext& context, const plat::Rect& /*dirtyRect*/) {
    if (!image_ || imageCount_ < 1) return;
    const double frameWidth = std::trunc(image_->size().width / static_cast<double>(imageCount_));
    // An empty source rectangle would draw the whole strip.
    if (frameWidth <= 0) return;
    const plat::Rect frame{frameWidth * static_cast<double>(currentIndex_), 0, frameWidth, image_->size().height};
    image_->draw(context, bounds(), frame, plat::CompositeOperation::sourceOver, 1.0, true);
}
