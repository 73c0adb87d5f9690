#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/layer/Layer.h"
#include "shell/mainform/TransparentNavigateView.h"

#include <memory>

/// The arrow of one back or forward swipe: it slides in from the page's
/// edge and becomes opaque as the gesture progresses, and fades out at the
/// end.
///
/// Thread contract: main thread only.
class NavigateViewController : public std::enable_shared_from_this<NavigateViewController> {
public:
    // Spelt as the shipped resource images are named.
    static constexpr const char* kBackImage = "RightNavagate";
    static constexpr const char* kForwardImage = "LeftNavagate";
    static constexpr double kFadeOutDuration = 0.5;

    /// `back`: the gesture goes back; the arrow goes into `parentView`,
    /// placed by `contentRect` (the page's content area).
    static std::shared_ptr<NavigateViewController> initWithMode(bool back,
                                                                const std::shared_ptr<plat::View>& parentView,
                                                                const plat::Rect& contentRect);

    /// Places the arrow at the page's edge, fully outside and transparent.
    void showScrollView();
    /// Moves the arrow to `progress` (0 to 1); `finish` does not change the drawing.
    void moveScrollView(double progress, bool finish);
    /// Fades the arrow out; the view is let go once the fade ends.
    void hideScrollView();

    bool back() const { return back_; }
    const plat::Rect& contentRect() const { return contentRect_; }
    /// The arrow view; nullptr before the first show and after the fade-out.
    const std::shared_ptr<TransparentNavigateView>& scrollView() const { return scrollView_; }
    /// The image layer inside the arrow view.
    const std::shared_ptr<plat::Layer>& imageLayer() const { return imageLayer_; }

private:
    NavigateViewController(bool back, const std::shared_ptr<plat::View>& parentView, const plat::Rect& contentRect)
        : back_(back), parentView_(parentView), contentRect_(contentRect) {}

    bool makeScrollView();

    const bool back_;
    const std::weak_ptr<plat::View> parentView_;
    const plat::Rect contentRect_;
    std::shared_ptr<TransparentNavigateView> scrollView_;
    std::shared_ptr<plat::Layer> imageLayer_;
};
