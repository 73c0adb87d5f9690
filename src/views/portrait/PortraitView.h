#pragma once

#include "foundation/controls/DragView.h"
#include "foundation/controls/ResizeFrame.h"
#include "foundation/controls/ZQMacButton.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "platform/layer/LayerDelegate.h"
#include "platform/subscription/Subscription.h"
#include "windows/ViewContext.h"

#include <memory>
#include <optional>
#include <string>

namespace plat {
class GradientLayer;
class Layer;
class ScrollView;
}
class FloatMainView;
class LyricView;
class PolymButton;
class TransparentView;

/// Who hears the page's hide button.
class PortraitViewDelegate {
public:
    virtual ~PortraitViewDelegate() = default;
    virtual void portraitViewHide() {}
};

/// The now-playing page's root view. It draws nothing itself: it builds the
/// shades over the overlay's picture and the bottom bar, places the lyric
/// view in its tree with a fade mask, opens the lyric menus when the pointer
/// reaches their buttons near the strip, and hands its hide button's click
/// to its delegate.
///
/// Thread contract: main thread only.
class PortraitView : public DragView, public FrameResizing, public plat::LayerDelegate, public ZQNSObjectNibInterface {
public:
    /// The height of the bottom bar, which the slides leave uncovered.
    static constexpr double kEffectBlurHeight = 63;

    /// Reads the stored modes from the context's hub and finds the short bar
    /// and the lyric search in its registry.
    PortraitView(const ViewContext& context, const plat::Rect& frame) : DragView(frame), context_(context) {}
    ~PortraitView() override;

    // Outlets, set by whoever lays the page out.
    std::weak_ptr<TransparentView> imageView;
    std::weak_ptr<FloatMainView> floatMainView;
    std::weak_ptr<plat::View> singerPhotoContainer;
    std::weak_ptr<plat::View> singerPhotoView;
    std::weak_ptr<plat::ScrollView> scrollView;
    std::weak_ptr<PolymButton> lyricModeButton;
    std::weak_ptr<PolymButton> viewShowModeButton;
    std::weak_ptr<PolymButton> lyricSelectButton;
    std::weak_ptr<PolymButton> buttonOfLyricSetting;
    std::weak_ptr<PolymButton> lyricSettingButton;
    std::weak_ptr<ZQMacButton> hideButton;

    std::weak_ptr<PortraitViewDelegate> delegate;

    /// What loading the page does once its subviews are in place: a lyric
    /// view with a zero frame goes directly below subview 1, and the fade
    /// mask is made over its bounds. The page has at least two subviews.
    void finishDecoding();
    /// Wires the overlay, the lyric view and the menu buttons; nothing when
    /// the overlay outlet is missing.
    void awakeFromNib() override;
    /// Builds the layer tree over the overlay; once, by the controller.
    void initLayer();
    /// Enables the lyric select button for the stored background mode
    /// whenever the controller sets `mode`, its background mode.
    void followBackgroundMode(plat::Observable<PortraitBackground>& mode);
    /// Ends the observation of the controller's mode; the controller calls
    /// it as it goes, since the observation lives on in the view.
    void forgetController() { modeObservation_ = {}; }

    /// The shades' colours of a background mode, which goes on to the overlay.
    void setPortraitViewShowMode(PortraitBackground mode);
    /// The bar's shade and the hide button hide; a clipping bar layer is added.
    void setHideBar(bool hide);
    /// The shade behind the full-screen control bar, sized from its view.
    void showShortBlur(bool show);
    bool enableGradientLayer() const { return enableGradientLayer_; }
    void setEnableGradientLayer(bool enable);

    /// Ignored while the page slides.
    void resizeFrame(const plat::Rect& rect) override;
    double effectBlurHeight() const { return kEffectBlurHeight; }
    bool animating() const { return animating_; }
    void setAnimating(bool on) { animating_ = on; }

    /// The bar rectangle: (d, d, width, 63) with d the overlay's |y| truncated.
    plat::Rect barRect() const;
    void layoutSublayers(plat::Layer& layer) override;

    void zqAwakeFromNibCallback(ZQMacButton& button) override;
    void hideClick();
    /// The manual lyric search for the current song; nothing without a song name.
    void buttonOfLyricSettingDidClicked();

    const std::shared_ptr<LyricView>& lyricView() const { return lyricView_; }
    const std::shared_ptr<plat::Layer>& backgroundLayer() const { return backgroundLayer_; }
    const std::shared_ptr<plat::Layer>& blurGrayLayer() const { return blurGrayLayer_; }
    const std::shared_ptr<plat::Layer>& blurLayer() const { return blurLayer_; }
    const std::shared_ptr<plat::GradientLayer>& gradientLayer() const { return gradientLayer_; }
    const std::shared_ptr<plat::Layer>& fullBackGroundLayer() const { return fullBackGroundLayer_; }
    const std::shared_ptr<plat::Layer>& fullBlurLayer() const { return fullBlurLayer_; }
    const std::shared_ptr<plat::Layer>& fullBlurGrayLayer() const { return fullBlurGrayLayer_; }

    bool isOpaque() const override { return true; }
    std::string className() const override { return "PortraitView"; }

private:
    /// Opens `menu` at `point` relative to the strip when the window's
    /// pointer is within the strip grown by 7 points across and 5 down and up.
    void hoverOpen(const std::shared_ptr<plat::View>& button, const std::string& menu, double yFromTop);
    void applyLyricSelectRule();
    /// A hosted layer is the page's to place: it covers the overlay's
    /// bounds, and its shades are laid out again.
    void fitOverlayLayer();
    void fitGradientLayer();
    std::shared_ptr<plat::Layer> overlayLayer() const;
    /// Centred on the overlay's width, as wide and high as the full-screen
    /// bar's view plus the overlay's offset; nothing while no bar is registered.
    std::optional<plat::Rect> shortBlurRect() const;
    void placeShortBlur(const plat::Rect& rect);

    std::shared_ptr<LyricView> lyricView_;
    std::shared_ptr<plat::Layer> backgroundLayer_, blurGrayLayer_, blurLayer_;
    std::shared_ptr<plat::GradientLayer> gradientLayer_;
    std::shared_ptr<plat::Layer> fullBackGroundLayer_, fullBlurGrayLayer_, fullBlurLayer_;
    bool enableGradientLayer_ = false;
    bool animating_ = false;
    const ViewContext context_;
    plat::Subscription modeObservation_;
    plat::Subscription overlayFrameObservation_;
    plat::Subscription lyricFrameObservation_;
};
