#pragma once

#include "foundation/controls/DragView.h"
#include "foundation/controls/ResizeFrame.h"
#include "mv/MvPlayBackProtocol.h"
#include "mv/MvQualitySwitch.h"
#include "platform/graphics/AttributedString.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnimationImageView;
class MaskLayerDelegate;
class MvBlurLayerWrapper;
class MvPlayerController;
class PolymButton;
class PolymCheckBox;
class Slider;
class StatusButton;
namespace plat {
class Layer;
class Popover;
class TextField;
class TextLayer;
class VideoPlayer;
class VideoPlayerLayer;
}  // namespace plat

/// The screen of the music-video page: the picture on its own backing
/// layer, a dim mask over it, the begin-loading view and the spinner, the
/// large paused control, and a top and a bottom bar of controls over
/// shading. It shows what its player reports (`MvPlayBackProtocol`), keeps
/// the video's volume equal to the one songs use, and tells the main page
/// when a load starts and when the video ends.
///
/// Thread contract: main thread only.
class MVView : public DragView, public MvPlayBackProtocol, public FrameResizing {
public:
    /// The controls, made and placed by the interface "MVView".
    struct Outlets {
        std::shared_ptr<PolymCheckBox> playPauseButton;
        std::shared_ptr<PolymButton> playingPauseButton;
        std::shared_ptr<PolymButton> replayButton;
        std::shared_ptr<PolymButton> titleButton;
        std::shared_ptr<PolymCheckBox> fullButton;
        std::shared_ptr<PolymButton> qualityButton;
        std::shared_ptr<StatusButton> volumeButton;
        std::shared_ptr<PolymButton> recommendButton;
        std::shared_ptr<Slider> progressSlide;
        std::shared_ptr<plat::TextField> timeLabel;
        std::shared_ptr<plat::View> topBar;
        std::shared_ptr<plat::View> bottomBar;
        std::shared_ptr<plat::View> beginLoadingView;
        std::shared_ptr<AnimationImageView> beginLoadingImage;
        std::shared_ptr<AnimationImageView> progressLoadingView;
    };

    /// The mask's black alpha over the picture.
    static constexpr double kMaskAlpha = 0.2;
    static constexpr const char* kEmptyTimeText = "00:00 / 00:00";
    /// The quality control's titles of the qualities 0–3.
    static const std::vector<std::string>& qualityTitles();

    /// Black, masked, listening to the settings hub; the controls come with
    /// `setOutlets` and are set up by `awakeFromNib`.
    static std::shared_ptr<MVView> create(const plat::Rect& frame);
    ~MVView() override;

    /// Milliseconds as "mm:ss", minutes not capped; a negative, non-finite
    /// or unrepresentable time shows as "00:00".
    static std::string TimeIntervalToString(double ms);
    /// The time text as the label shows it: 14 pt white before the "/"
    /// (without the space before it), 13 pt white at half alpha from the
    /// "/" on. A text without "/" gives its first 5 characters the first
    /// look and the next 8 the second.
    static plat::AttributedString timeLabelText(const std::string& text);

    void setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }
    const Outlets& outlets() const { return outlets_; }
    void awakeFromNib() override;

    // ---- The page controller's calls ----
    /// Held weakly; this view becomes its report receiver.
    void setMvController(const std::shared_ptr<MvPlayerController>& controller);
    /// Held weakly; the backing layer shows it and its volume becomes the
    /// shared one.
    void setAvPlayer(const std::shared_ptr<plat::VideoPlayer>& player);
    void setMvTitle(const std::string& name);
    void setMvQuality(std::int64_t quality, std::vector<std::int64_t> qualities);
    /// Keeps the position for the quality about to play, unless the video
    /// ended or a switch is already pending.
    void switchQuality();
    /// The begin-loading view or the spinner shows.
    bool isBuffering() const;
    bool isPlayEnd() const { return isPlayEnd_; }
    void updateVolumeButton();
    bool animating() const { return animating_; }
    void setAnimating(bool animating) { animating_ = animating; }
    /// Nothing until the volume picker exists.
    const std::shared_ptr<plat::Popover>& volumePopover() const { return volumePopover_; }

    // ---- Player reports ----
    void updatePosition(double positionMs, double durationMs) override;
    void playbackStatus(MvPlayBackStatus status) override;
    void updateCachePosition(double cacheMs, double durationMs) override;
    void playBuffering(bool buffering) override;

    // ---- Settings hub ----
    void notifyConfig(const std::string& key, const plat::Value& value);

    /// The main form's layout; ignored while the page slides.
    void resizeFrame(const plat::Rect& rect) override;

    bool isFlipped() const override { return true; }
    std::shared_ptr<plat::Layer> makeBackingLayer() override;
    std::string className() const override { return "MVView"; }

    const std::shared_ptr<plat::Layer>& maskLayer() const { return maskLayer_; }
    std::shared_ptr<plat::VideoPlayerLayer> avLayer() const { return avLayer_.lock(); }
    const std::shared_ptr<plat::TextLayer>& labelTextLayer() const { return labelTextLayer_; }
    const MvBlurLayerWrapper& topLayerWrapper() const { return *topLayerWrapper_; }
    const MvBlurLayerWrapper& bottomLayerWrapper() const { return *bottomLayerWrapper_; }
    const MvQualitySwitch& qualitySwitch() const { return qualitySwitch_; }
    std::int64_t playingQuality() const { return playingQuality_; }
    const std::vector<std::int64_t>& qualities() const { return qualities_; }
    bool isStarted() const { return isStarted_; }

private:
    class Listener;

    explicit MVView(const plat::Rect& frame);
    void setUp();

    void showLoading();
    void showReady();
    void showPlaying();
    void showPaused();
    void showEnded();
    void showFailed();
    void showBars(bool animated);
    void hideBars(bool animated);
    void setMaskShown(bool shown);
    void setTimeText(const std::string& text);
    /// `TimeIntervalToString` of both, joined by " / ".
    void setTimes(double positionMs, double durationMs);
    void setSliderEnabled(bool enabled);

    Outlets outlets_;
    std::weak_ptr<plat::VideoPlayer> avPlayer_;
    std::weak_ptr<MvPlayerController> mvController_;
    std::weak_ptr<plat::VideoPlayerLayer> avLayer_;
    std::shared_ptr<plat::Layer> maskLayer_;
    std::shared_ptr<MaskLayerDelegate> layerDelegate_;
    std::unique_ptr<MvBlurLayerWrapper> topLayerWrapper_;
    std::unique_ptr<MvBlurLayerWrapper> bottomLayerWrapper_;
    std::shared_ptr<plat::TextLayer> labelTextLayer_;
    MvQualitySwitch qualitySwitch_;
    std::int64_t playingQuality_ = 0;
    std::vector<std::int64_t> qualities_;
    std::shared_ptr<plat::Popover> volumePopover_;
    bool animating_ = false;
    bool isStarted_ = false;
    bool isPlayEnd_ = false;
    std::shared_ptr<Listener> listener_;
    plat::Subscription frameObservation_;
};
