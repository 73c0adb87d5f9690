/*
 * Draws the image that follows a back or forward swipe at the left or right edge of the content
 * rectangle. Showing creates the view on first need and parks its image layer just outside it,
 * each move slides the layer in and raises its opacity, and hiding fades the view out and discards
 * it. The next show after that builds a new view.
 */
#include "shell/mainform/NavigateViewController.h"

#include "foundation/LogHelper.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Transaction.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"

#include <cmath>

namespace {

// Spelt as log filters already select the module.
constexpr const char* kNavigateViewControllerLogModule = "NavagateViewController";

}  // namespace

std::shared_ptr<NavigateViewController> NavigateViewController::initWithMode(
    bool back, const std::shared_ptr<plat::View>& parentView, const plat::Rect& contentRect) {
    return std::shared_ptr<NavigateViewController>(new NavigateViewController(back, parentView, contentRect));
}

// Fails only when the parent view is gone. A missing image is logged and gives a view of zero
// size, so the later calls still work but draw nothing.
bool NavigateViewController::makeScrollView() {
    const auto parent = parentView_.lock();
    if (!parent) return false;
    const char* name = back_ ? kBackImage : kForwardImage;
    const auto image = plat::Image::named(name);
    if (!image) PLIMO_LOG_ERROR(kNavigateViewControllerLogModule, "image %s missing", name);
    const plat::Size size = image ? image->size() : plat::Size{};
    scrollView_ = std::make_shared<TransparentNavigateView>(plat::Rect{{0, 0}, size});
    parent->addSubview(scrollView_);
    scrollView_->setWantsLayer(true);
    imageLayer_ = std::make_shared<plat::Layer>();
    // Switches off the layer's implicit animations, which would make the image lag behind the
    // finger during moves.
    plat::Transaction::withoutActions([&] {
        imageLayer_->setContents(image);
        imageLayer_->setFrame({{0, 0}, size});
    });
    scrollView_->layer()->addSublayer(imageLayer_);
    return true;
}

void NavigateViewController::showScrollView() {
    if (!scrollView_ && !makeScrollView()) return;
    const plat::Size size = scrollView_->frame().size;
    // Centres vertically and rounds down to a whole coordinate: a height of 600 starting at 50
    // with an image 61 high gives 319.5, so 319.
    const double y = std::floor((contentRect_.height() - size.height) * 0.5 + contentRect_.minY());
    const double x = back_ ? contentRect_.minX() : contentRect_.minX() + contentRect_.width() - size.width;
    scrollView_->setFrameOrigin({x, y});
    scrollView_->setHidden(false);
    plat::Transaction::withoutActions([&] {
        imageLayer_->setFrame({{back_ ? -size.width : size.width, 0}, size});
        imageLayer_->setOpacity(0);
    });
}

void NavigateViewController::moveScrollView(double progress, bool /*finish*/) {
    if (!imageLayer_) return;
    const plat::Rect frame = imageLayer_->frame();
    const double width = frame.width();
    // With a width of 40 and a progress of 0.25, back gives -30 and forward gives 30; at 1 both
    // reach 0, where the image fills its view.
    const double x = back_ ? width * progress - width : width - width * progress;
    plat::Transaction::withoutActions([&] {
        imageLayer_->setFrame({{x, frame.minY()}, frame.size});
        imageLayer_->setOpacity(progress);
    });
}

void NavigateViewController::hideScrollView() {
    if (!scrollView_) return;
    const auto view = scrollView_;
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext& context) {
            context.setDuration(kFadeOutDuration);
            plat::animator(view).setAlphaValue(0);
        },
        [weak = weak_from_this(), view] {
            // Invisible and deaf to clicks, it has no reason to stay in the page.
            view->removeFromSuperview();
            // Two hides in a row start two fades. The first to end clears the fields and a new
            // show may then fill them, so the second must not clear a view that is not its own.
            if (const auto self = weak.lock(); self && self->scrollView_ == view) {
                self->scrollView_ = nullptr;
                self->imageLayer_ = nullptr;
            }
        });
}
