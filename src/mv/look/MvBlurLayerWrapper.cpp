/*
 * Shades a bar with a vertical gradient layer that follows the size of the view it is attached to.
 */
#include "mv/look/MvBlurLayerWrapper.h"

#include "platform/layer/GradientLayer.h"
#include "platform/view/View.h"

namespace {

plat::Color shade(double alpha) { return {0, 0, 0, alpha}; }

}  // namespace

MvBlurLayerWrapper::MvBlurLayerWrapper(std::int64_t type)
    : type_(type), maskSubLayer_(std::make_shared<plat::GradientLayer>()) {
    // Unit coordinates count y upward: the start point sits on the top edge.
    maskSubLayer_->setStartPoint({0, 1});
    maskSubLayer_->setEndPoint({0, 0});
    maskSubLayer_->setLocations({0, 1});
    // Location 0 is the top edge, so the bottom bar runs from clear at the top to dark at the
    // bottom.
    if (type_ == kBottomBar) {
        maskSubLayer_->setColors({shade(0), shade(kDarkAlpha)});
    } else {
        maskSubLayer_->setColors({shade(kDarkAlpha), shade(0)});
    }
}

void MvBlurLayerWrapper::attachToParent(const std::shared_ptr<plat::View>& view) {
    // An earlier observation ends before view_ changes, because its callback reads view_.
    frameObservation_ = {};
    view_ = view;
    view->setWantsLayer(true);
    view->layer()->addSublayer(maskSubLayer_);
    // The initial call sizes the layer at once. Bounds are used, not the observed frame, because a
    // sublayer lies in the view's own coordinates.
    frameObservation_ = view->observeFrame(plat::Observable<plat::Rect>::kInitial | plat::Observable<plat::Rect>::kNew,
                                           [this](const plat::Rect&) { setFrame(view_->bounds()); });
}

void MvBlurLayerWrapper::setFrame(const plat::Rect& frame) { maskSubLayer_->setFrame(frame); }
