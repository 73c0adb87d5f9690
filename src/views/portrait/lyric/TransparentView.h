#pragma once

#include "foundation/controls/DragView.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "platform/layer/LayerDelegate.h"
#include "platform/subscription/Subscription.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace plat {
class Cursor;
class RunLoopTimer;
class TrackingArea;
}
class FloatMainView;
class LyricView;
class PlayingInfo;
class SeekHintView;

/// The overlay over the now-playing page. Its layer, which the page hosts,
/// carries the picture. It takes the mouse for the page: a press over the
/// lyric shows the seek hint for a short while, a double click toggles full
/// screen, other presses drag the window; and it slides the strip of lyric
/// buttons in from the right edge when the pointer comes near it and out
/// again once the pointer has left.
///
/// Thread contract: main thread only; its timers run on the main run loop.
/// Made with `create`.
class TransparentView : public DragView, public plat::LayerDelegate {
public:
    /// What the overlay works with, from the page that lays it out. An
    /// overlay made without them only draws and answers for its layer.
    struct Page {
        /// The current song: a press is one in the lyric only while the
        /// song plays a lyric.
        std::shared_ptr<PlayingInfo> song;
        /// The seek hint at a frame, made on the first press in the lyric.
        std::function<std::shared_ptr<SeekHintView>(const plat::Rect&)> makeSeekHint;
        /// Whether the page is sliding away: a release then does nothing.
        std::function<bool()> hiding;
    };

    /// How long the seek hint stays after the last press, and its tick.
    static constexpr double kHintSeconds = 1.5;
    static constexpr double kHintTick = 0.05;
    /// The height of one line of the hint, and how far above the middle it sits.
    static constexpr double kHintLineHeight = 35;
    static constexpr double kHintRaise = 30;
    static constexpr double kSlideSeconds = 0.5;
    static constexpr double kStripCheckSeconds = 1.0;
    /// Mouse entered and exited, moved, always active.
    static constexpr unsigned kTrackingOptions = 0x83;

    static std::shared_ptr<TransparentView> create(const plat::Rect& frame, Page page);
    explicit TransparentView(const plat::Rect& frame = {}, Page page = {}) : DragView(frame), page_(std::move(page)) {}
    ~TransparentView() override;

    /// The background mode; every value set ends the seek hint.
    PortraitBackground showViewType() const { return showViewType_; }
    void setShowViewType(PortraitBackground type);
    PortraitLyricLayout lyricType() const { return lyricType_; }
    void setLyricType(PortraitLyricLayout type) { lyricType_ = type; }

    std::shared_ptr<LyricView> lyricView() const { return lyricView_.lock(); }
    /// Also the seek target of the hint.
    void setLyricView(const std::shared_ptr<LyricView>& view);

    std::weak_ptr<FloatMainView> floatContainer;
    std::weak_ptr<plat::View> singerPhotoContainer;

    std::shared_ptr<SeekHintView> seekHintView() const { return seekHintView_.lock(); }
    bool downInLyric() const { return downInLyric_; }
    bool animating() const { return animating_; }
    bool isStripCheckRunning() const { return floatCheckTimer_ != nullptr; }
    const std::shared_ptr<plat::TrackingArea>& trackingArea() const { return trackingArea_; }

    /// Shows the seek hint over the lyric and starts its count-down.
    void showBlur();
    /// Hides the seek hint, gives the cursor back and lets the lyric glide
    /// back to the playing line.
    void dismissBlur(bool withoutAnimation);
    /// The hint, made on first use below the strip; its frame becomes `rect`.
    std::shared_ptr<SeekHintView> getSeekHintView(const plat::Rect& rect);
    /// Slides the strip out past the overlay's right edge.
    void hideFloatMainView();
    /// Full screen ended.
    void notifiDidReceive() { dismissBlur(false); }

    /// The strip's frame at the right edge, in or out.
    plat::Rect stripFrame(bool hidden) const;

    void mouseDown(const plat::Event& event) override;
    void mouseDragged(const plat::Event& event) override;
    void scrollWheel(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;
    void mouseMoved(const plat::Event& event) override;
    void cursorUpdate(const plat::Event& event) override;
    void updateTrackingAreas() override;

    /// The picture and its shades change at once, but a layer that is shown
    /// or hidden still fades.
    plat::ActionAnswer actionForLayer(plat::Layer& layer, const std::string& key) override;
    std::string className() const override { return "TransparentView"; }

private:
    void _innerInit();
    /// Whether a press, drag or wheel step at this event shows the hint.
    bool takesEventInLyric(const plat::Event& event) const;
    void startHintCountDown();
    void frameDidChange();
    void _innerHideFloatContainerCheck();
    void _innerCheckFloatShow();
    void slideStrip(const plat::Rect& target, bool markSliding);

    const Page page_;
    PortraitBackground showViewType_ = PortraitBackground::kSingerPhotos;
    PortraitLyricLayout lyricType_ = PortraitLyricLayout::kSide;
    std::weak_ptr<LyricView> lyricView_;
    std::weak_ptr<SeekHintView> seekHintView_;
    bool downInLyric_ = false;
    std::weak_ptr<plat::Cursor> downCursor_;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
    std::shared_ptr<plat::RunLoopTimer> floatCheckTimer_;
    std::weak_ptr<plat::RunLoopTimer> blurViewDismissTimer_;
    double lastSeconds_ = 0;
    bool animating_ = false;
    bool firstIn_ = true;
    plat::Subscription fullScreenExit_;
    plat::Subscription frameObservation_;
};
