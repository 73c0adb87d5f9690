#pragma once

#include "lyrics/view/LayerLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plat {
class RunLoopTimer;
}

/// Posted on the default centre while the user previews another line of the
/// column: {"position": milliseconds on the song's time axis}.
inline constexpr const char* kVerScrollPreviewNotification = "NotificationVerScrollLayerLayoutLyricDidScrollToPreview";

/// Shows the lyric as a column: the playing line in the middle, the lines
/// before it above and those after it below, each further line a little
/// smaller. When the next line begins the column glides up while the new
/// line grows to full size; the glide is computed from the tick on every
/// pass and needs no timer. The user can drag or wheel the column to look at
/// other lines; while it is held the column stands at the tick of the hold
/// and announces the time of the line in the middle, and the owner then
/// either plays from that line (`lyricSeek`) or lets the column glide back
/// (`lyricRollback`).
///
/// Thread contract: main thread only; the glide-back timer runs on the main
/// run loop and the preview on the main queue, both holding the layout
/// weakly. Made with `std::make_shared`.
class VerScrollLayerLayout : public LayerLayout, public std::enable_shared_from_this<VerScrollLayerLayout> {
public:
    /// Who holds the column.
    enum class ColumnState {
        Free,
        /// The user holds it: it stands at the tick of the hold.
        Held,
        /// It glides back to the playing line; the mouse is ignored.
        GlidingBack,
    };

    ~VerScrollLayerLayout() override;

    void updateLayout() override;
    void clearLayout() override { clearDrag(); }
    std::uint64_t getLayoutMaxCount() const override;
    void lyricSeek() override;
    void lyricRollback() override;
    /// Both move the column by the event's vertical delta, unless it glides
    /// back; a move that would find no line at the new offset is refused.
    void mouseDragged(const plat::Event& event) override;
    void scrollWheel(const plat::Event& event) override;

    /// Taking hold (false to true) first records the line and tick of the
    /// hold; letting go stops a glide back but keeps the record.
    void setScrolling(bool scrolling);
    bool getScrolling() const { return state_ != ColumnState::Free; }
    bool animating() const { return state_ == ColumnState::GlidingBack; }
    ColumnState state() const { return state_; }
    /// Records the playing line and tick, unless a hold is recorded already.
    void scrollEventBegin();
    void scrollEventEnd() { clearDrag(); }
    /// Moves the column by the offset `target` in small steps on a 200 Hz
    /// timer, then runs `completion`; nothing, not even the completion,
    /// while a glide runs.
    void rollbackAnimationWithDelta(double target, std::function<void()> completion);
    /// The offset at which the line playing 250 ms from now sits in the middle.
    double getOffsetDeltaCompareLine();
    /// Announces, from the main queue, the time of the line at `delta`.
    void setPredictSeekDelta(double delta);
    double getPredictSeekDelta() const { return predictSeekDelta_; }

    /// How far, 0 to 1, the column has glided towards `line` at `tick`.
    double glideProgress(std::int64_t line, std::int64_t tick);
    /// The line whose record, in the last pass, lies `delta` from the middle
    /// of the held line's record.
    std::optional<std::int64_t> findScrollLine(std::int64_t delta);

    LineAlignment lineLayoutType() const { return lineLayoutType_; }
    void setLineLayoutType(LineAlignment alignment) { lineLayoutType_ = alignment; }
    double zoomPerTime() const { return zoomPerTime_; }
    void setZoomPerTime(double zoom) { zoomPerTime_ = zoom; }
    double minZoom() const { return minZoom_; }
    void setMinZoom(double zoom) { minZoom_ = zoom; }
    double scrollDelta() const { return scrollDelta_; }
    void setScrollDelta(double milliseconds) { scrollDelta_ = milliseconds; }
    std::int64_t topSpace() const { return topSpace_; }
    void setTopSpace(std::int64_t space) { topSpace_ = space; }
    std::int64_t bottomSpace() const { return bottomSpace_; }
    void setBottomSpace(std::int64_t space) { bottomSpace_ = space; }
    std::int64_t downPlayingLine() const { return downPlayingLine_; }
    std::uint64_t downPlayingTick() const { return downPlayingTick_; }
    double userScrollDelta() const { return userScrollDelta_; }
    std::shared_ptr<plat::RunLoopTimer> timerOfAnimation() const { return timerOfAnimation_.lock(); }

private:
    /// What every line of one pass is placed with.
    struct ColumnPass {
        LyricDelegate& view;
        std::int64_t tick;
        double progress;
        double height;
        double zoomStep;
        double rowSpace;
        double lineSpace;
    };
    /// Where the playing line's last entry sits, gliding up as it begins.
    double playingLineBottom(const ColumnPass& pass, const std::vector<LineWordInfo>& infos) const;
    /// Places the playing line's entries from `y` up; where the line ends.
    double placePlayingLine(const ColumnPass& pass, const std::vector<LineWordInfo>& infos, double y);
    void placeLinesAbove(const ColumnPass& pass, std::int64_t playing, double y);
    void placeLinesBelow(const ColumnPass& pass, std::int64_t playing, double y);
    void moveColumn(double delta);
    void postPreview();
    /// Releases the hold and stops a glide back.
    void clearDrag();
    void stopGlide();

    LineAlignment lineLayoutType_ = LineAlignment::Left;
    // 0.2 as the single-precision value owners have always stored.
    double zoomPerTime_ = static_cast<double>(0.2f);
    double minZoom_ = 0.8;
    double scrollDelta_ = 500.0;
    std::int64_t topSpace_ = 0;
    std::int64_t bottomSpace_ = 0;
    std::int64_t downPlayingLine_ = -1;
    std::uint64_t downPlayingTick_ = 0;
    double userScrollDelta_ = 0;
    double predictSeekDelta_ = 0;
    ColumnState state_ = ColumnState::Free;
    std::weak_ptr<plat::RunLoopTimer> timerOfAnimation_;
};
