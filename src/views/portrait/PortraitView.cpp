/*
 * Runs the now-playing page's view: it stacks shade layers on the photo overlay, keeps their
 * frames in step and answers the page's buttons. finishDecoding makes the lyric view and its fade
 * mask, and has to come before awakeFromNib and initLayer, which skip the lyric's hookup when
 * there is none. initLayer gives the overlay its own layer with this view as delegate. From then
 * on a change of the overlay's frame runs through fitOverlayLayer to layoutSublayers, which places
 * the shades. Callbacks hold the view weakly.
 */
#include "views/portrait/PortraitView.h"

#include "foundation/controls/PolymButton.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/float/FloatMainView.h"
#include "lyrics/view/LyricView.h"
#include "platform/controls/ScrollView.h"
#include "platform/graphics/Image.h"
#include "platform/layer/GradientLayer.h"
#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"
#include "platform/view/Window.h"
#include "player/playback/PlayingInfo.h"
#include "views/portrait/PortraitViewController.h"
#include "views/portrait/background/PortraitBackgroundType.h"
#include "views/portrait/lyric/TransparentView.h"
#include "windows/CommonViewController.h"
#include "windows/ContentWindow.h"
#include "windows/WindowManager.h"

#include <cmath>
#include <mutex>

namespace {

constexpr const char* kLyricLayoutMenu = "LyricLayoutSettingView";
constexpr const char* kBackgroundModeMenu = "LyricModeSelectView";
constexpr const char* kLyricSearch = "LyricSearch";
constexpr const char* kHideImage = "EffectViewClose";
constexpr double kStripMarginX = 7;
constexpr double kStripMarginY = 5;
constexpr double kShortBlurCornerRadius = 5;

std::shared_ptr<plat::Layer> shade(const plat::Color& colour) {
    auto layer = std::make_shared<plat::Layer>();
    layer->setBackgroundColor(colour);
    return layer;
}

/// |y| of the overlay's frame, truncated: how far the page sits out of place.
double offsetOf(const plat::View& overlay) { return std::trunc(std::fabs(overlay.frame().minY())); }

}  // namespace

PortraitView::~PortraitView() {
    // The overlay may outlive this view, so its layer must not keep calling this delegate or go on
    // showing these shades.
    if (const auto layer = overlayLayer()) layer->setDelegate(nullptr);
    for (const auto& layer : {backgroundLayer_, blurGrayLayer_, blurLayer_}) {
        if (layer) layer->removeFromSuperlayer();
    }
    if (gradientLayer_) gradientLayer_->removeFromSuperlayer();
}

void PortraitView::finishDecoding() {
    lyricView_ = LyricView::create({}, context_);
    // Directly below subview 1, so above subview 0, the overlay.
    addSubview(lyricView_, Ordering::Below, subviews().size() > 1 ? subviews()[1].get() : nullptr);
    gradientLayer_ = std::make_shared<plat::GradientLayer>();
    gradientLayer_->setStartPoint({0, 0});
    gradientLayer_->setEndPoint({0, 1});
    // Only the alpha of a mask counts. On a lyric 400 high, nothing shows in the outer 20 points
    // at either end, the text fades in up to 80 points, and it is fully visible from 80 to 320.
    gradientLayer_->setColors(
        {plat::Color(0, 0, 0, 0), plat::Color(0, 0, 0, 1), plat::Color(0, 0, 0, 1), plat::Color(0, 0, 0, 0)});
    gradientLayer_->setLocations({0.05, 0.2, 0.8, 0.95});
    // This is only a starting size; once initLayer watches the lyric's frame, fitGradientLayer
    // keeps it current.
    gradientLayer_->setFrame(lyricView_->bounds());
}

void PortraitView::awakeFromNib() {
    DragView::awakeFromNib();
    const auto overlay = imageView.lock();
    // Without the overlay none of the wiring below happens, the buttons' included.
    if (!overlay) return;
    overlay->floatContainer = floatMainView;
    overlay->singerPhotoContainer = singerPhotoContainer;
    if (lyricView_) lyricView_->setOutSideResponder(overlay);

    const std::weak_ptr<PortraitView> weakSelf = std::static_pointer_cast<PortraitView>(shared_from_this());
    if (const auto button = lyricModeButton.lock()) {
        // The hover flag is ignored because hoverOpen decides from where the pointer is when it
        // runs.
        button->mouseAction = [weakSelf](PolymButton& sender, bool /*hover*/) {
            if (const auto self = weakSelf.lock()) self->hoverOpen(sender.shared_from_this(), kLyricLayoutMenu, 65);
        };
    }
    if (const auto button = viewShowModeButton.lock()) {
        button->mouseAction = [weakSelf](PolymButton& sender, bool /*hover*/) {
            if (const auto self = weakSelf.lock()) self->hoverOpen(sender.shared_from_this(), kBackgroundModeMenu, 0);
        };
    }
    answerAction("buttonOfLyricSettingDidClicked:", [weakSelf](const plat::Object*) {
        if (const auto self = weakSelf.lock()) self->buttonOfLyricSettingDidClicked();
    });
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([weakSelf] {
        if (const auto self = weakSelf.lock()) self->applyLyricSelectRule();
    }));
}

void PortraitView::followBackgroundMode(plat::Observable<PortraitBackground>& mode) {
    const std::weak_ptr<PortraitView> weakSelf = std::static_pointer_cast<PortraitView>(shared_from_this());
    // The initial option applies the rule at once. The block ignores the mode it is handed and the
    // rule reads the hub instead, so the hub must already hold the new mode when observers are
    // told.
    modeObservation_ =
        mode.observe(plat::Observable<PortraitBackground>::kInitial | plat::Observable<PortraitBackground>::kNew,
                     [weakSelf](const PortraitBackground&) {
                         if (const auto self = weakSelf.lock()) self->applyLyricSelectRule();
                     });
}

void PortraitView::applyLyricSelectRule() {
    if (const auto button = lyricSelectButton.lock())
        button->setEnabled(portraitBackgroundType(context_.hub) == PortraitBackground::kSingerPhotos);
}

void PortraitView::hoverOpen(const std::shared_ptr<plat::View>& button, const std::string& menu, double yFromTop) {
    const auto strip = floatMainView.lock();
    const auto host = window();
    if (!strip || !host) return;
    const plat::Point pointer = host->mouseLocationOutsideOfEventStream();
    const plat::Rect frame = strip->frame();
    // A strip at x 100 and y 20, sized 200 by 40, accepts the pointer from 93 to 307 across and
    // from 15 to 65 up. The pointer is in window coordinates and is compared with the strip's
    // frame directly, so the strip's parent must share the window's origin.
    const plat::Rect grown{frame.minX() - kStripMarginX, frame.minY() - kStripMarginY,
                           frame.width() + 2 * kStripMarginX, frame.height() + 2 * kStripMarginY};
    if (!grown.contains(pointer)) return;
    // For a strip at x 100 with its top at 90, an offset of 65 gives the point (98, 25) and an
    // offset of 0 gives (98, 90).
    strip->showFloatWindow(menu, button, {frame.minX() - 2, frame.maxY() - yFromTop});
}

std::shared_ptr<plat::Layer> PortraitView::overlayLayer() const {
    const auto overlay = imageView.lock();
    // Before initLayer has handed over a layer this gives null, and callers then leave the layers
    // alone.
    return overlay && overlay->isLayerHosting() ? overlay->layer() : nullptr;
}

void PortraitView::initLayer() {
    const auto overlay = imageView.lock();
    if (!overlay) return;
    // Hosting: the overlay's layer is ours to fill, not a backing layer.
    overlay->setLayer(std::make_shared<plat::Layer>());
    // This has to follow setLayer; switched on first, the view would make a backing layer of its
    // own.
    overlay->setWantsLayer(true);
    const auto& layer = overlay->layer();
    layer->setContentsGravity("resizeAspectFill");
    // As delegate, this view gets layoutSublayers for the overlay's layer.
    layer->setDelegate(std::static_pointer_cast<PortraitView>(shared_from_this()));
    layer->setOpaque(true);
    layer->setShouldRasterize(true);

    backgroundLayer_ = shade(plat::Color(0, 0, 0, 0.8));
    backgroundLayer_->setBounds(overlay->bounds());
    layer->addSublayer(backgroundLayer_);
    // On the first run blurGrayLayer_ does not exist yet, so this call only shows the hide button.
    // The grey shade made next is visible by default.
    setHideBar(false);
    blurGrayLayer_ = shade(plat::Color(0, 0, 0, 0.3));
    layer->addSublayer(blurGrayLayer_);
    const std::weak_ptr<PortraitView> weakSelf = std::static_pointer_cast<PortraitView>(shared_from_this());
    // The initial option lays the layers out straight away, so both shades must have been added by
    // now.
    overlayFrameObservation_ = overlay->observeFrame(
        plat::Observable<plat::Rect>::kInitial | plat::Observable<plat::Rect>::kNew, [weakSelf](const plat::Rect&) {
            if (const auto self = weakSelf.lock()) self->fitOverlayLayer();
        });
    // The fade mask must cover the lyric wherever a layout puts it: a mask
    // of another size hides the lines outside it.
    if (lyricView_) {
        lyricFrameObservation_ = lyricView_->observeFrame(
            plat::Observable<plat::Rect>::kInitial | plat::Observable<plat::Rect>::kNew, [weakSelf](const plat::Rect&) {
                if (const auto self = weakSelf.lock()) self->fitGradientLayer();
            });
    }

    if (const auto scroll = scrollView.lock()) scroll->setDocumentView(singerPhotoView.lock());
    if (const auto container = singerPhotoContainer.lock()) {
        // The layer has to be asked for first, since layer() is used on the next line without a
        // check.
        container->setWantsLayer(true);
        container->layer()->setBackgroundColor(plat::Color(0, 0, 0, 0.8));
        container->setNeedsDisplay(true);
    }
}

void PortraitView::fitOverlayLayer() {
    const auto overlay = imageView.lock();
    const auto layer = overlayLayer();
    if (!overlay || !layer) return;
    plat::Transaction::begin();
    // Without this the layer would animate to each new size and trail behind the view while the
    // window is resized.
    plat::Transaction::setDisableActions(true);
    layer->setFrame(overlay->bounds());
    plat::Transaction::commit();
    layer->setNeedsLayout();
    // This makes layoutSublayers run before returning. It opens a transaction of its own, so it
    // need not sit inside the one above.
    layer->layoutIfNeeded();
}

plat::Rect PortraitView::barRect() const {
    const auto overlay = imageView.lock();
    const double d = overlay ? offsetOf(*overlay) : 0;
    // An overlay at y -12.7 gives an offset of 12, which moves the bar back onto the page. The
    // same offset is used for x, so the overlay must stick out as far to the left as it does
    // below.
    return {d, d, bounds().width(), kEffectBlurHeight};
}

void PortraitView::layoutSublayers(plat::Layer& layer) {
    const auto overlay = imageView.lock();
    if (!overlay) return;
    plat::Transaction::begin();
    plat::Transaction::setDisableActions(true);
    // Frames are compared before they are set, so a pass in which nothing moved writes nothing.
    if (backgroundLayer_ && backgroundLayer_->frame() != layer.bounds()) backgroundLayer_->setFrame(layer.bounds());
    const plat::Rect bar = barRect();
    for (const auto& barLayer : {blurGrayLayer_, blurLayer_}) {
        // Either layer may be null: blurLayer_ does not exist until the bar is first hidden.
        if (barLayer && barLayer->frame() != bar) barLayer->setFrame(bar);
    }
    // The window may reach its full-screen size after the bar showed: the
    // shade stays behind the bar, which the page keeps centred.
    if (fullBackGroundLayer_ && fullBackGroundLayer_->superlayer()) {
        if (const auto rect = shortBlurRect(); rect && fullBackGroundLayer_->frame() != *rect) placeShortBlur(*rect);
    }
    plat::Transaction::commit();
    fitGradientLayer();
}

void PortraitView::fitGradientLayer() {
    // A mask lies in the coordinates of the layer it masks, so it follows the lyric's bounds and
    // not its frame.
    if (!gradientLayer_ || !lyricView_ || gradientLayer_->frame() == lyricView_->bounds()) return;
    plat::Transaction::begin();
    plat::Transaction::setDisableActions(true);
    gradientLayer_->setFrame(lyricView_->bounds());
    plat::Transaction::commit();
}

void PortraitView::setPortraitViewShowMode(PortraitBackground mode) {
    // The mode is not stored here. A call before initLayer reaches only the overlay, and the
    // shades later start with initLayer's own colours.
    if (backgroundLayer_ && blurGrayLayer_) {
        if (mode == PortraitBackground::kSingerPhotos) {
            backgroundLayer_->setBackgroundColor(plat::Color(0, 0, 0, 0.2));
            blurGrayLayer_->setBackgroundColor(plat::Color(0, 0, 0, 0.3));
        } else {
            backgroundLayer_->setBackgroundColor(plat::Color(0, 0, 0, 0.7));
            blurGrayLayer_->setBackgroundColor(plat::Color(1, 1, 1, 0.1));
        }
    }
    if (const auto overlay = imageView.lock()) overlay->setShowViewType(mode);
}

void PortraitView::setHideBar(bool hide) {
    if (blurGrayLayer_) blurGrayLayer_->setHidden(hide);
    if (const auto button = hideButton.lock()) button->setHidden(hide);
    if (hide) {
        // Hiding the bar swaps the grey shade and the button for an empty clipped layer. It has no
        // frame yet; the next layoutSublayers gives it the bar's rectangle.
        blurLayer_ = std::make_shared<plat::Layer>();
        blurLayer_->setMasksToBounds(true);
        if (const auto layer = overlayLayer()) layer->addSublayer(blurLayer_);
    } else if (blurLayer_) {
        blurLayer_->removeFromSuperlayer();
    }
}

void PortraitView::showShortBlur(bool show) {
    if (!show) {
        for (const auto& layer : {fullBlurGrayLayer_, fullBlurLayer_, fullBackGroundLayer_}) {
            // The layers are detached but the pointers stay. layoutSublayers takes a missing
            // superlayer to mean that the shade is not showing and leaves it alone.
            if (layer) layer->removeFromSuperlayer();
        }
        return;
    }
    const auto layer = overlayLayer();
    const auto rect = shortBlurRect();
    if (!layer || !rect) return;
    fullBackGroundLayer_ = shade(plat::Color(0, 0, 0, 0.2));
    fullBackGroundLayer_->setCornerRadius(kShortBlurCornerRadius);
    fullBlurLayer_ = std::make_shared<plat::Layer>();
    fullBlurLayer_->setMasksToBounds(true);
    fullBlurGrayLayer_ = shade(plat::Color(0, 0, 0, 0.3));
    fullBlurGrayLayer_->setCornerRadius(kShortBlurCornerRadius);
    // They are placed before they are added, so they never appear at a wrong position.
    placeShortBlur(*rect);
    // The order of adding is the stacking order: the dark shade lies lowest and the grey one on
    // top.
    for (const auto& added : {fullBackGroundLayer_, fullBlurLayer_, fullBlurGrayLayer_}) layer->addSublayer(added);
}

std::optional<plat::Rect> PortraitView::shortBlurRect() const {
    const auto overlay = imageView.lock();
    const auto fullView = context_.windows.getViewController(PortraitViewController::kShortBarName);
    if (!overlay || !fullView) return std::nullopt;
    const plat::Size bar = fullView->view()->bounds().size;
    const double k = offsetOf(*overlay);
    // An overlay 1024 wide, a bar of 600 by 80 and an offset of 12 give x 212, width 600 and
    // height 92. The added height makes up for the part of the overlay that lies below the page.
    return plat::Rect{(overlay->frame().width() - bar.width) * 0.5, 0, bar.width, bar.height + k};
}

void PortraitView::placeShortBlur(const plat::Rect& rect) {
    // No pointer is checked here. showShortBlur makes all three layers together, so finding one of
    // them, as layoutSublayers does, is enough.
    fullBackGroundLayer_->setBounds(rect);
    for (const auto& layer : {fullBackGroundLayer_, fullBlurLayer_, fullBlurGrayLayer_}) layer->setFrame(rect);
}

void PortraitView::setEnableGradientLayer(bool enable) {
    // The choice is recorded even when there is no lyric view to apply it to.
    enableGradientLayer_ = enable;
    if (!lyricView_) return;
    // The mask is set on the view's layer, so the view needs one first. A null mask shows the
    // lyric without the fade.
    lyricView_->setWantsLayer(true);
    lyricView_->layer()->setMask(enable ? gradientLayer_ : nullptr);
}

void PortraitView::resizeFrame(const plat::Rect& rect) {
    // A size that arrives during an animation is dropped and not kept for later, so whoever ends
    // the animation has to set the final frame.
    if (!animating_) setFrame(rect);
}

void PortraitView::zqAwakeFromNibCallback(ZQMacButton& button) {
    const auto hide = hideButton.lock();
    // The callback may come from another button, so it is matched by address. A missing hide
    // button never matches, which makes hide usable below.
    if (hide.get() != &button) return;
    const auto picture = plat::Image::named(kHideImage);
    hide->setImage(picture);
    // The same picture for both states keeps the button from changing its look while pressed.
    hide->setAlternateImage(picture);
    hide->setImagePosition(plat::ImagePosition::ImageOnly);
    const std::weak_ptr<PortraitView> weakSelf = std::static_pointer_cast<PortraitView>(shared_from_this());
    // The name must be the same as the one given to setAction below, since the click is matched to
    // this answer by that name.
    answerAction("hideClick:", [weakSelf](const plat::Object*) {
        if (const auto self = weakSelf.lock()) self->hideClick();
    });
    hide->setTarget(shared_from_this());
    hide->setAction("hideClick:");
}

void PortraitView::hideClick() {
    // The view does not hide itself; it passes the click to its delegate, and without one the
    // click does nothing.
    if (const auto listener = delegate.lock()) listener->portraitViewHide();
}

void PortraitView::buttonOfLyricSettingDidClicked() {
    {
        const std::lock_guard lock(*context_.song);
        // Without a song name there is nothing to search for. The lock ends with this block, so
        // opening the search below can take it again.
        if (context_.song->songName.empty()) return;
    }
    auto& registry = context_.windows;
    auto search = registry.getViewController(kLyricSearch);
    // The second lookup, with a frame type, is made only when the plain one finds nothing. If it
    // fails as well, the click has no effect.
    if (!search) search = registry.viewController(kLyricSearch, FrameType::ContentWindow);
    if (!search) return;
    // The cast skips this setting when the search sits in another kind of window.
    if (const auto host = std::dynamic_pointer_cast<ContentWindow>(search->window())) host->setShowStandButtonsType(0);
    search->showWithHandler([] {});
}
