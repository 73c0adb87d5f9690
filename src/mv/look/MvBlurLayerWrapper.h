#pragma once

#include "platform/subscription/Subscription.h"

#include <cstdint>
#include <memory>

namespace plat {
class GradientLayer;
struct Rect;
class View;
}  // namespace plat

/// The dark shading behind a control bar of the video view, so that its
/// controls read over any picture: type 1 darkens towards the bar's top
/// edge, type 0 towards its bottom edge, each the window's edge behind it.
///
/// Thread contract: main thread only.
class MvBlurLayerWrapper {
public:
    static constexpr std::int64_t kTopBar = 1;
    static constexpr std::int64_t kBottomBar = 0;
    /// The alpha of the black at the dark edge.
    static constexpr double kDarkAlpha = 0.6;

    explicit MvBlurLayerWrapper(std::int64_t type);
    MvBlurLayerWrapper(const MvBlurLayerWrapper&) = delete;
    MvBlurLayerWrapper& operator=(const MvBlurLayerWrapper&) = delete;

    /// Makes `view` layer-backed and shades its bounds, now and after every
    /// change of its frame, until this wrapper goes.
    void attachToParent(const std::shared_ptr<plat::View>& view);
    void setFrame(const plat::Rect& frame);

    std::int64_t type() const { return type_; }
    const std::shared_ptr<plat::GradientLayer>& maskSubLayer() const { return maskSubLayer_; }

private:
    const std::int64_t type_;
    const std::shared_ptr<plat::GradientLayer> maskSubLayer_;
    /// Held for as long as its frame is observed: the observation refers to it.
    std::shared_ptr<plat::View> view_;
    plat::Subscription frameObservation_;
};
