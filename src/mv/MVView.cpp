/*
 * Shows a video with its bars, slider and loading looks, driven by player reports and clicks.
 * create builds and registers the view, awakeFromNib wires the controls, and the page hands over
 * controller and player. playbackStatus and playBuffering switch the looks; isStarted_ tells the
 * opening load from a later wait, and isPlayEnd_ marks a finished video. A quality change spans
 * several reports: switchQuality stores the position, slider and time hold still, and showReady
 * seeks there. The volume lives in the settings hub, whose changes reach both player and button.
 */
#include "mv/MVView.h"

#include "foundation/controls/AnimationImageView.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/AppNotifyDelegate.h"
#include "mv/MVViewShell.h"
#include "mv/MvPickerInterfaces.h"
#include "mv/MvVolume.h"
#include "mv/look/MaskLayerDelegate.h"
#include "mv/look/MvBlurLayerWrapper.h"
#include "mv/player/MvPlayerController.h"
#include "platform/controls/TextField.h"
#include "platform/layer/TextLayer.h"
#include "platform/video/VideoPlayer.h"
#include "platform/video/VideoPlayerLayer.h"
#include "platform/view/Animator.h"
#include "platform/view/Screen.h"
#include "views/mini/Slider.h"
#include "windows/WindowManager.h"

#include <cmath>

namespace {

/// Runs `change` on the view when the interface gave it.
template <class T, class Change>
void with(const std::shared_ptr<T>& view, Change&& change) {
    if (view) change(*view);
}

void setShownAnimated(const std::shared_ptr<plat::View>& view, bool shown) {
    if (view) plat::animator(view).setHidden(!shown);
}

}  // namespace

/// The view's registration with the settings hub and the window registry,
/// which hold their listeners weakly: it lives exactly as long as the view.
class MVView::Listener final : public AppNotifyDelegate, public ViewNotifyObserver {
public:
    explicit Listener(MVView& view) : view_(view) {}
    void notifyConfig(const std::string& key, const plat::Value& value) override { view_.notifyConfig(key, value); }
    void viewNotifyObserver(const std::string& name, const plat::Value& status) override {
        view_.viewNotifyObserver(name, status);
    }

private:
    MVView& view_;
};

// setMvQuality indexes this list with the numeric value of MvQuality, so the order here has to
// follow the enumeration.
const std::vector<std::string>& MVView::qualityTitles() {
    static const std::vector<std::string> titles{"标准", "高清", "超清", "蓝光"};
    return titles;
}

// Set-up runs once a shared pointer owns the view, because the page subscription needs a weak
// pointer to it, which the constructor could not yet give.
std::shared_ptr<MVView> MVView::create(const ViewContext& context, const plat::Rect& frame) {
    registerMvPickerInterfaces();
    std::shared_ptr<MVView> view(new MVView(context, frame));
    view->setUp();
    view->updateTrackingAreas();
    if (auto* shell = MVViewShell::installed()) {
        const std::weak_ptr<MVView> weak = view;
        // The view stores this subscription, so a strong pointer in the callback would make the
        // view keep itself alive.
        view->childViews_ = shell->followPageChildViews([weak](const std::string& child, const plat::Rect& rect) {
            if (const auto shown = weak.lock()) shown->WebChildViewNotify(child, rect);
        });
    }
    return view;
}

MVView::MVView(const ViewContext& context, const plat::Rect& frame)
    : DragView(frame),
      layerDelegate_(std::make_shared<MaskLayerDelegate>()),
      topLayerWrapper_(std::make_unique<MvBlurLayerWrapper>(MvBlurLayerWrapper::kTopBar)),
      bottomLayerWrapper_(std::make_unique<MvBlurLayerWrapper>(MvBlurLayerWrapper::kBottomBar)),
      context_(context),
      listener_(std::make_shared<Listener>(*this)) {}

// Unregisters while the members still exist, since the listener passes its calls straight to this
// view.
MVView::~MVView() {
    stopPointerWork();
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    context_.hub.removeNotifyWithDelegate(listener_);
    context_.windows.removeViewNotifyObserver(listener_);
}

void MVView::setUp() {
    // Has to come first: the layer used below is the one makeBackingLayer supplies, and the cast
    // to a video layer relies on that type.
    setWantsLayer(true);
    const auto& backing = layer();
    backing->setBackgroundColor(plat::Color::black());
    backing->setOpaque(true);
    avLayer_ = std::dynamic_pointer_cast<plat::VideoPlayerLayer>(backing);
    context_.hub.addNotifyWithDelegate(listener_);
    context_.windows.addViewNotifyObserver(listener_);
    // The names must match the action strings set on the buttons, as "volumeClicked:" is in
    // awakeFromNib.
    answerAction("qualityClick:", [this](const plat::Object*) { qualityClick(); });
    answerAction("volumeClicked:", [this](const plat::Object*) { volumeClicked(); });

    maskLayer_ = std::make_shared<plat::Layer>();
    maskLayer_->setDelegate(layerDelegate_);
    maskLayer_->setBackgroundColor({0, 0, 0, kMaskAlpha});
    maskLayer_->setFrame(backing->bounds());
    backing->addSublayer(maskLayer_);
    // The mask is a sublayer and does not follow the view by itself. It takes the bounds, not the
    // reported frame, because it is placed in the view's own coordinates.
    frameObservation_ =
        observeFrame(plat::Observable<plat::Rect>::kNew, [this](const plat::Rect&) { maskLayer_->setFrame(bounds()); });
}

float MVView::storedVolume() const {
    return mvVolumeFromSetting(context_.hub.dataForSection(kVolumeSection, kVolumeKey));
}

// Making the video layer the view's own backing layer lets the picture fill the view without a
// further subview.
std::shared_ptr<plat::Layer> MVView::makeBackingLayer() { return std::make_shared<plat::VideoPlayerLayer>(); }

void MVView::awakeFromNib() {
    // Stays off until showReady, when a duration to seek in is known.
    setSliderEnabled(false);
    // The view holds these controls through its outlets, so their callbacks take it weakly to
    // avoid a cycle.
    const std::weak_ptr<MVView> weak = std::static_pointer_cast<MVView>(shared_from_this());
    with(outlets_.volumeButton, [&](StatusButton& button) {
        button.mouseAction = [weak](PolymButton&, bool hover) {
            if (const auto view = weak.lock()) view->volumeMouseAction(hover);
        };
        button.setTarget(shared_from_this());
        button.setAction("volumeClicked:");
    });
    // Every entry and movement, so that the page opens its panel.
    with(outlets_.recommendButton, [](PolymButton& button) {
        button.mouseAction = [](PolymButton&, bool) {
            if (auto* shell = MVViewShell::installed()) shell->notifyMainPage(MVViewShell::kClick);
        };
    });
    with(outlets_.progressSlide, [&](Slider& slider) {
        slider.setChangeAction([weak](Slider&) {
            if (const auto view = weak.lock()) view->progressChanged();
        });
    });
    with(outlets_.timeLabel, [&](plat::TextField& label) {
        label.setWantsLayer(true);
        labelTextLayer_ = std::make_shared<plat::TextLayer>();
        // A layer made by hand starts at a scale of 1 and would draw blurred text on a
        // high-resolution screen.
        labelTextLayer_->setContentsScale(plat::Screen::mainScreen()->backingScaleFactor());
        labelTextLayer_->setFrame(label.bounds());
        labelTextLayer_->setBackgroundColor(plat::Color::clear());
        label.layer()->addSublayer(labelTextLayer_);
    });
    if (outlets_.topBar) topLayerWrapper_->attachToParent(outlets_.topBar);
    if (outlets_.bottomBar) bottomLayerWrapper_->attachToParent(outlets_.bottomBar);
    // Comes after the text layer is made, because setTimeText does nothing without one.
    setTimeText(kEmptyTimeText);
    hideBars(false);
}

// ---- The page controller's calls ----

void MVView::setMvController(const std::shared_ptr<MvPlayerController>& controller) {
    mvController_ = controller;
    // The controller sends its reports back through this link, so it is set as soon as the
    // controller is known.
    if (controller) controller->setBackProtocol(std::static_pointer_cast<MVView>(shared_from_this()));
}

void MVView::setAvPlayer(const std::shared_ptr<plat::VideoPlayer>& player) {
    avPlayer_ = player;
    if (!player) return;
    if (const auto shown = avLayer()) shown->setPlayer(player);
    // The hub reports later changes of the volume; a new player has to be given the current one
    // here.
    player->setVolume(storedVolume());
}

void MVView::setMvTitle(const std::string& name) {
    with(outlets_.titleButton, [&](PolymButton& button) { button.setTitleText(name); });
}

void MVView::setMvQuality(MvQuality quality, std::vector<MvQuality> qualities) {
    playingQuality_ = quality;
    qualities_ = std::move(qualities);
    with(outlets_.qualityButton,
         [&](PolymButton& button) { button.setTitleText(qualityTitles()[static_cast<std::size_t>(quality)]); });
}

// Remembers where the slider stands before the new stream loads. A finished video has no place to
// return to, and a second call during a switch would overwrite the first position, so both are
// ignored. Without a slider the position is 0.
void MVView::switchQuality() {
    if (qualityPopover_) qualityPopover_->close();
    if (isPlayEnd_ || qualitySwitch_.isSwitchQuality()) return;
    qualitySwitch_.setSwitchPosition(outlets_.progressSlide ? outlets_.progressSlide->current() : 0);
}

// The visible loading views are themselves the state, so hiding or showing one changes what
// showPlaying does with the mask.
bool MVView::isBuffering() const {
    const auto shows = [](const std::shared_ptr<plat::View>& view) { return view && !view->isHidden(); };
    return shows(outlets_.progressLoadingView) || shows(outlets_.beginLoadingView);
}

void MVView::updateVolumeButton() {
    const float volume = storedVolume();
    with(outlets_.volumeButton, [volume](StatusButton& button) { button.setStatusIndex(mvVolumeIconIndex(volume)); });
}

void MVView::resizeFrame(const plat::Rect& rect) {
    // A frame that arrives during an animation is dropped, not kept for later.
    if (!animating_) setFrame(rect);
}

// ---- Player reports ----

void MVView::updatePosition(double positionMs, double durationMs) {
    // Reports during a quality switch would pull the slider away from the position that showReady
    // is to restore.
    if (qualitySwitch_.isSwitchQuality()) return;
    with(outlets_.progressSlide, [&](Slider& slider) {
        slider.setMax(std::trunc(durationMs));
        slider.setCurrent(std::trunc(positionMs));
    });
    setTimes(positionMs, durationMs);
}

void MVView::updateCachePosition(double cacheMs, double /*durationMs*/) {
    with(outlets_.progressSlide, [&](Slider& slider) { slider.setCacheCurrent(std::round(cacheMs)); });
}

void MVView::playbackStatus(MvPlayBackStatus status) {
    switch (status) {
        case MvPlayBackStatus::Loading: showLoading(); break;
        case MvPlayBackStatus::Ready: showReady(); break;
        case MvPlayBackStatus::Playing: showPlaying(); break;
        case MvPlayBackStatus::Paused: showPaused(); break;
        case MvPlayBackStatus::Ended: showEnded(); break;
        case MvPlayBackStatus::Failed: showFailed(); break;
        // Needs no look of its own here; waiting is shown through playBuffering.
        case MvPlayBackStatus::Buffering: break;
    }
}

// Goes by what the flag does: true takes the loading look away and false brings the spinner up.
// The first true after showLoading ends the opening picture and sets isStarted_; later ones hide
// the small spinner.
void MVView::playBuffering(bool buffering) {
    if (buffering) {
        if (isStarted_) {
            setMaskShown(false);
            with(outlets_.progressLoadingView, [](AnimationImageView& spinner) {
                spinner.setHidden(true);
                spinner.stop();
            });
            return;
        }
        isStarted_ = true;
        with(outlets_.beginLoadingView, [](plat::View& view) { view.setHidden(true); });
        with(outlets_.beginLoadingImage, [](AnimationImageView& image) { image.stop(); });
        setMaskShown(false);
        return;
    }
    // Before the first start the opening picture is already showing, so a second spinner is not
    // put over it.
    if (!isStarted_) return;
    setMaskShown(true);
    with(outlets_.progressLoadingView, [](AnimationImageView& spinner) {
        spinner.setHidden(false);
        spinner.start();
    });
}

// Returns the controls to their state before the first frame, and clears isPlayEnd_ and isStarted_
// so that a replay or a new stream passes through the opening load again.
void MVView::showLoading() {
    with(outlets_.playingPauseButton, [](PolymButton& button) { button.setHidden(true); });
    with(outlets_.progressLoadingView, [](AnimationImageView& spinner) {
        spinner.setHidden(true);
        spinner.stop();
    });
    with(outlets_.playPauseButton, [](PolymCheckBox& button) { button.setState(1); });
    with(outlets_.replayButton, [](PolymButton& button) { button.setHidden(true); });
    isPlayEnd_ = false;
    isStarted_ = false;
    with(outlets_.progressSlide, [&](Slider& slider) {
        slider.setMin(0);
        slider.setMax(0);
        // During a quality switch the slider and the time keep their values, so the user sees the
        // same video going on, not a restart.
        if (!qualitySwitch_.isSwitchQuality()) slider.setCurrent(0);
        slider.setCacheCurrent(0);
    });
    if (!qualitySwitch_.isSwitchQuality()) setTimeText(kEmptyTimeText);
    hideBars(true);
    with(outlets_.beginLoadingView, [](plat::View& view) { view.setHidden(false); });
    setMaskShown(true);
    with(outlets_.beginLoadingImage, [](AnimationImageView& image) { image.start(); });
    if (auto* shell = MVViewShell::installed()) shell->notifyMainPage(MVViewShell::kHide);
}

void MVView::showReady() {
    const auto controller = mvController_.lock();
    // Without a controller the duration counts as 0, which leaves the slider an empty range.
    const double duration = controller ? controller->duration() : 0;
    with(outlets_.progressSlide, [&](Slider& slider) {
        slider.setMax(duration);
        slider.setMin(0);
    });
    if (qualitySwitch_.isSwitchQuality()) {
        // With another item status the switch stays pending, and a later ready report tries the
        // seek again.
        if (controller && controller->getItemStatus() == 1) {
            controller->seek(qualitySwitch_.getPosition());
            // Done after the seek, as it ends the switch and lets position reports move the slider
            // again.
            qualitySwitch_.resetSwitch();
        }
    } else {
        setTimes(0, duration);
    }
    setSliderEnabled(true);
}

void MVView::showPlaying() {
    with(outlets_.playPauseButton, [](PolymCheckBox& button) { button.setState(1); });
    // Playing can be reported while a loading view still shows; the mask then stays, and
    // playBuffering removes it later.
    if (!isBuffering()) setMaskShown(false);
    setShownAnimated(outlets_.playingPauseButton, false);
}

void MVView::showPaused() {
    with(outlets_.playPauseButton, [](PolymCheckBox& button) { button.setState(0); });
    setMaskShown(true);
    setShownAnimated(outlets_.playingPauseButton, true);
}

void MVView::showEnded() {
    // The slider stays off until the next showReady, and isPlayEnd_ below blocks a quality switch
    // until the next showLoading.
    setSliderEnabled(false);
    setMaskShown(true);
    with(outlets_.playPauseButton, [](PolymCheckBox& button) { button.setState(0); });
    isPlayEnd_ = true;
    with(outlets_.replayButton, [](PolymButton& button) { button.setHidden(false); });
    if (auto* shell = MVViewShell::installed()) shell->notifyMainPage(MVViewShell::kEnd);
    showBars(true);
}

// A failed video would otherwise keep its loading look for ever: it stops
// loading and offers the replay, which tries again. The page hears of it
// and the video page leaves, or it would keep the play key, previous and
// next from the songs with nothing to show for them.
void MVView::showFailed() {
    with(outlets_.beginLoadingView, [](plat::View& view) { view.setHidden(true); });
    with(outlets_.beginLoadingImage, [](AnimationImageView& image) { image.stop(); });
    with(outlets_.progressLoadingView, [](AnimationImageView& spinner) {
        spinner.setHidden(true);
        spinner.stop();
    });
    setMaskShown(true);
    with(outlets_.replayButton, [](PolymButton& button) { button.setHidden(false); });
    showBars(true);
    if (auto* shell = MVViewShell::installed()) {
        shell->notifyMainPage(MVViewShell::kFailed);
        // Follows the message to the page, so the page hears of the failure before it is left.
        shell->leaveFailedRegisteredPage();
    }
}

void MVView::setMaskShown(bool shown) { maskLayer_->setHidden(!shown); }

// Position reports come 24 times a second and the text changes about once:
// the layer is set, and its text laid out, only on a change.
void MVView::setTimeText(const std::string& text) {
    // Without a layer the text is not remembered either, so the same text still gets drawn once
    // the layer exists.
    if (!labelTextLayer_ || text == shownTimeText_) return;
    shownTimeText_ = text;
    labelTextLayer_->setString(timeLabelText(text));
}

void MVView::setTimes(double positionMs, double durationMs) {
    setTimeText(TimeIntervalToString(positionMs) + " / " + TimeIntervalToString(durationMs));
}

void MVView::setSliderEnabled(bool enabled) {
    with(outlets_.progressSlide, [&](Slider& slider) { slider.setEnabled(enabled); });
}

// ---- Settings hub ----

void MVView::notifyConfig(const std::string& key, const plat::Value& value) {
    // The hub reports by section, and this view needs one of them. A report without the volume key
    // leaves player and button as they are.
    if (key != kVolumeSection) return;
    const plat::Value& volume = value[kVolumeKey];
    if (volume.isAbsent()) return;
    if (const auto player = avPlayer_.lock()) player->setVolume(mvVolumeFromSetting(volume));
    // The icon is chosen from the volume read back from the hub, not from the value passed in,
    // while the player takes the passed value directly.
    updateVolumeButton();
}
