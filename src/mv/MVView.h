#pragma once

#include "foundation/controls/DragView.h"
#include "foundation/controls/ResizeFrame.h"
#include "mv/MvQualitySwitch.h"
#include "mv/player/MvPlayBackProtocol.h"
#include "mv/player/MvQuality.h"
#include "platform/graphics/AttributedString.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"
#include "platform/view/Popover.h"
#include "windows/ViewContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnimationImageView;
class MaskLayerDelegate;
class MvBlurLayerWrapper;
class MvQualityController;
class MvPlayerController;
class PolymButton;
class PolymCheckBox;
class Slider;
class StatusButton;
namespace plat {
class Layer;
class RunLoopTimer;
class TextField;
class TrackingArea;
class TextLayer;
class VideoPlayer;
class VideoPlayerLayer;
}  // namespace plat

/// The screen of the music-video page: the picture on its own backing
/// layer, a dim mask over it, the begin-loading view and the spinner, the
/// large paused control, and a top and a bottom bar of controls over
/// shading. It shows what its player reports (`MvPlayBackProtocol`), keeps
/// the video's volume equal to the one songs use, and tells the main page
/// when a load starts and when the video ends. The pointer drives it: the
/// bars show on movement and hide at rest, a click pauses, a double click
/// fills the screen, and two popovers pick the quality and the volume.
///
/// Thread contract: main thread only. Its timers hold it weakly.
class MVView : public DragView, public MvPlayBackProtocol, public FrameResizing, public plat::PopoverDelegate {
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
    static constexpr const char* kVolumeSection = "Base";
    static constexpr const char* kVolumeKey = "PlayVolume";
    /// The pointer's rest before the bars hide.
    static constexpr double kHideBarsDelay = 1.0;
    /// How often the recommendation panel and the volume popover are watched.
    static constexpr double kWatchInterval = 0.1;
    /// The band below the volume popover that still counts as inside it.
    static constexpr double kVolumeWatchBand = 20;
    /// The page's child area of its recommendation panel.
    static constexpr const char* kRecommendChild = "mv-recommend";
    /// The quality control's titles of the qualities, the lowest first.
    static const std::vector<std::string>& qualityTitles();

    /// Black, masked, listening to the context's hub and registry and
    /// setting its player's volume; the controls come with `setOutlets` and
    /// are set up by `awakeFromNib`.
    static std::shared_ptr<MVView> create(const ViewContext& context, const plat::Rect& frame);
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
    void setMvQuality(MvQuality quality, std::vector<MvQuality> qualities);
    /// Keeps the position for the quality about to play, unless the video
    /// ended or a switch is already pending.
    void switchQuality();
    /// The begin-loading view or the spinner shows.
    bool isBuffering() const;
    bool isPlayEnd() const { return isPlayEnd_; }
    void updateVolumeButton();
    bool animating() const { return animating_; }
    void setAnimating(bool animating) { animating_ = animating; }
    const std::shared_ptr<plat::Popover>& volumePopover() const { return volumePopover_; }
    const std::shared_ptr<plat::Popover>& qualityPopover() const { return qualityPopover_; }
    /// The page hides: the popovers close and no timer of the view acts
    /// any more.
    void stopPointerWork();

    // ---- Player reports ----
    void updatePosition(double positionMs, double durationMs) override;
    void playbackStatus(MvPlayBackStatus status) override;
    void updateCachePosition(double cacheMs, double durationMs) override;
    void playBuffering(bool buffering) override;

    // ---- Settings hub ----
    void notifyConfig(const std::string& key, const plat::Value& value);

    // ---- Registry and main page ----
    /// The main form's "max" sets the full-screen control.
    void viewNotifyObserver(const std::string& name, const plat::Value& status);
    /// The page's recommendation panel: the zero rectangle when it went.
    void WebChildViewNotify(const std::string& child, const plat::Rect& rect);

    // ---- Pointer ----
    void updateTrackingAreas() override;
    void mouseMoved(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;
    void mouseDragged(const plat::Event& event) override;
    void mouseEntered(const plat::Event& /*event*/) override {}
    void mouseExited(const plat::Event& /*event*/) override {}
    /// The slider's change by the user: seek there.
    void progressChanged();

    // ---- Pickers ----
    void qualityClick();
    void volumeMouseAction(bool hover);
    void volumeClicked();
    void showVolumePopover();
    /// The volume songs and videos share, 0–1.
    void slideVolumeChange(float volume);
    /// That volume as stored in the hub, 0–1.
    float storedVolume() const;
    void popoverDidClose(plat::Popover& popover) override;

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
    MvQuality playingQuality() const { return playingQuality_; }
    const std::vector<MvQuality>& qualities() const { return qualities_; }
    bool isStarted() const { return isStarted_; }
    const std::shared_ptr<plat::TrackingArea>& trackingArea() const { return trackingArea_; }
    bool hideTimerPending() const { return hideTimer_ != nullptr; }
    bool recommendWatchRunning() const { return recommendCheckTimer_ != nullptr; }
    bool volumeWatchRunning() const { return checkHideTimer_ != nullptr; }

private:
    class Listener;

    MVView(const ViewContext& context, const plat::Rect& frame);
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
    bool barsMayHide() const;
    void hideTimerFired();
    void recommendWatchFired();
    void delayedClickFired();
    void volumeWatchFired();
    void closeVolumePopover();
    /// A timer on the main loop that calls `fired` on this view while it lives.
    std::shared_ptr<plat::RunLoopTimer> timer(double seconds, bool repeats, void (MVView::*fired)());

    Outlets outlets_;
    std::weak_ptr<plat::VideoPlayer> avPlayer_;
    std::weak_ptr<MvPlayerController> mvController_;
    std::weak_ptr<plat::VideoPlayerLayer> avLayer_;
    std::shared_ptr<plat::Layer> maskLayer_;
    std::shared_ptr<MaskLayerDelegate> layerDelegate_;
    std::unique_ptr<MvBlurLayerWrapper> topLayerWrapper_;
    std::unique_ptr<MvBlurLayerWrapper> bottomLayerWrapper_;
    std::shared_ptr<plat::TextLayer> labelTextLayer_;
    std::string shownTimeText_;
    MvQualitySwitch qualitySwitch_;
    MvQuality playingQuality_ = MvQuality::kBase;
    std::vector<MvQuality> qualities_;
    std::shared_ptr<plat::Popover> volumePopover_;
    std::shared_ptr<plat::Popover> qualityPopover_;
    std::shared_ptr<plat::RunLoopTimer> hideTimer_;
    std::shared_ptr<plat::RunLoopTimer> checkHideTimer_;
    std::shared_ptr<plat::RunLoopTimer> recommendCheckTimer_;
    std::shared_ptr<plat::RunLoopTimer> delayClickTimer_;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
    plat::Subscription childViews_;
    /// The page's recommendation panel while it is up, in the window.
    plat::Rect recommendPanel_;
    bool animating_ = false;
    bool isStarted_ = false;
    bool isPlayEnd_ = false;
    bool draggedView_ = false;
    const ViewContext context_;
    std::shared_ptr<Listener> listener_;
    plat::Subscription frameObservation_;
};
