/*
 * Lays a lyric out as a column around the playing line and lets the user pull it away and back. A
 * pass turns the tick into a glide progress, places the playing line from it, then works outwards
 * above and below. y grows upwards, so earlier lines get larger values. A drag changes one shared
 * offset, userScrollDelta_, while the recorded line and tick freeze the rest. Line searches read
 * the records of the last pass, so a pass must have run before a drag can find a line. clearDrag
 * ends the hold after a seek or a glide back.
 */
#include "lyrics/view/VerScrollLayerLayout.h"

#include "foundation/dispatch/BlockTimer.h"
#include "lyrics/draw/DrawInfoProvider.h"
#include "lyrics/view/LyricDelegate.h"
#include "lyrics/view/LyricTime.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/Event.h"

#include <algorithm>
#include <cmath>

namespace {

// In seconds; the step below is a fraction of the distance, 0.005 * 4 = 0.02, so a glide takes
// about fifty firings, or a quarter of a second.
constexpr double kGlideInterval = 0.005;
// Each firing of the glide back covers a fiftieth of the distance.
constexpr double kGlideStep = kGlideInterval * 4;
// The line compared against when gliding back is the one playing this far
// ahead, so that a line about to begin is not left behind.
constexpr std::int64_t kRollbackLookAhead = 250;

}  // namespace

// The layout keeps just a weak pointer to the repeating timer, so dropping that pointer would not
// stop it; it has to be invalidated.
VerScrollLayerLayout::~VerScrollLayerLayout() { stopGlide(); }

// Allows for twice the view's height filled with lines of the smallest size. With a height of 300,
// a sample height of 20 and a minimum zoom of 0.75 a row is 15 and the answer 40. A row under one
// point gives 0 instead of a division by zero.
std::uint64_t VerScrollLayerLayout::getLayoutMaxCount() const {
    const auto view = delegate();
    if (!view) return 0;
    const double sample = std::trunc(minZoom_ * view->calSampleHeight());
    if (sample <= 0) return 0;
    const double count = std::trunc(2 * view->hostSize().height / sample);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

// Compares the tick with the end of the previous line and the begin of this one. The first line
// has nothing to glide from and counts as arrived; a missing view or a line without entries counts
// as not started.
double VerScrollLayerLayout::glideProgress(std::int64_t line, std::int64_t tick) {
    const auto view = delegate();
    if (line == 0) return 1;
    if (!view || line < 0) return 0;
    const auto& previous = view->getLineWord(line - 1);
    const auto& current = view->getLineWord(line);
    if (previous.empty() || current.empty()) return 0;
    // Untimed lines carry the largest time: the sums saturate there rather
    // than wrap, and such a line stays at rest.
    const std::int64_t end = lyrictime::add(previous.front().begin, previous.front().duration);
    const std::int64_t begin = current.front().begin;
    const std::int64_t gap = lyrictime::subtract(begin, end);
    double progress = 0;
    // The lines touch or overlap, so the glide starts with the new line: begin 10000 and a
    // scrollDelta_ of 500 give 0.5 at tick 10250.
    if (gap <= 0) {
        progress = static_cast<double>(lyrictime::subtract(tick, begin)) / scrollDelta_;
    } else if (static_cast<double>(gap) > scrollDelta_) {
        // A long pause: the glide starts as the previous line ends and is over after scrollDelta_,
        // well before the new line begins. An end of 8000 gives 0.5 at 8250.
        progress = static_cast<double>(lyrictime::subtract(tick, end)) / scrollDelta_;
    } else {
        // A pause no longer than scrollDelta_ is used up entirely, so the glide arrives just as
        // the line begins: from 9800 to 10000 it is at 0.5 at 9900.
        progress = static_cast<double>(lyrictime::subtract(tick, end)) / static_cast<double>(gap);
    }
    // A zero or negative glide time gives no number at all; treat it as done.
    if (std::isnan(progress)) return 1;
    // A glide time of zero divides to an infinity on either side of the start; the clamp makes
    // that 0 or 1.
    return std::clamp(progress, 0.0, 1.0);
}

void VerScrollLayerLayout::updateLayout() {
    const auto view = delegate();
    if (!view) return;
    // While a hold is recorded its tick replaces the player's, so the song playing on does not
    // move the column under the user's hand.
    const std::int64_t tick = downPlayingLine_ != -1 ? lyrictime::fromUnsigned(downPlayingTick_) : view->getPlayTick();
    // The kind is not read: this layout never draws the hint.
    const std::int64_t playing = view->getLine(tick).line;
    if (playing < 0) return;
    const auto& infos = view->getLineWord(playing);
    if (infos.empty()) return;

    const double height = view->hostSize().height;
    const double zoomStep = zoomPerTime_;
    const auto rowSpace = static_cast<double>(this->rowSpace());
    const auto lineSpace = static_cast<double>(this->lineSpace());
    const double progress = glideProgress(playing, tick);
    const ColumnPass pass{*view, tick, progress, height, zoomStep, rowSpace, lineSpace};

    const double playingBottom = playingLineBottom(pass, infos);
    const double playingTop = placePlayingLine(pass, infos, playingBottom);
    // The playing line returns its upper edge and started from its lower one; the neighbours begin
    // one row space beyond each.
    placeLinesAbove(pass, playing, std::trunc(playingTop + rowSpace));
    placeLinesBelow(pass, playing, std::trunc(playingBottom - rowSpace));
}

// The resting place is the middle of the view; before the glide is done the line sits lower by the
// remaining part of one row. With a height of 300, one entry of 20, a row space of 10 and a zoom
// step of 0.25, it rests at 140, starts at 140 - (10 + 15) = 115 and is at 140 - 12 = 128 halfway.
// The user's offset is added last, and moves the whole column because the other lines are placed
// from this one.
double VerScrollLayerLayout::playingLineBottom(const ColumnPass& pass, const std::vector<LineWordInfo>& infos) const {
    const auto count = static_cast<double>(infos.size());
    const double block = std::trunc(infos.front().size.height * count + (count - 1) * pass.lineSpace);
    return (pass.height - block) * 0.5 -
           std::trunc((pass.rowSpace + std::trunc((1 - pass.zoomStep) * block)) * (1 - pass.progress)) +
           userScrollDelta_;
}

// The zoom runs from 1 - zoomStep to 1 with the progress. The first line below rests at that same
// starting size, unless minZoom_ holds it larger, so a line changes roles without a jump.
double VerScrollLayerLayout::placePlayingLine(const ColumnPass& pass, const std::vector<LineWordInfo>& infos,
                                              double y) {
    // From its last entry up.
    const double playingZoom = pass.zoomStep * pass.progress + (1 - pass.zoomStep);
    for (std::size_t index = infos.size(); index-- > 0;) {
        if (DrawInfo* record =
                calLyricLineRect(infos[index], lineLayoutType_, index, playingZoom, true, pass.progress, pass.tick)) {
            record->rect.origin.y = y;
        }
        y += infos[index].size.height * playingZoom;
        if (index > 0) y += pass.lineSpace;
    }
    return y;
}

void VerScrollLayerLayout::placeLinesAbove(const ColumnPass& pass, std::int64_t playing, double y) {
    // They shrink from the playing line's full size.
    double zoom = 1.0;
    // Stops at the first line, at the top of the view less topSpace_, or at a line without
    // entries.
    for (std::int64_t line = playing - 1; line >= 0; --line) {
        if (y > pass.height - static_cast<double>(topSpace_)) break;
        const auto& entries = pass.view.getLineWord(line);
        if (entries.empty()) break;
        zoom = std::max(zoom, minZoom_);
        const double next = std::max(zoom - pass.zoomStep, minZoom_);
        // At progress 0 the line still has the size it had one place nearer the middle, at 1 its
        // own: with a step of 0.25 the nearest line shrinks from 1 to 0.75, and at halfway is
        // 0.875. The floor minZoom_ applies to both ends.
        const double lineZoom = (next - zoom) * pass.progress + zoom;
        for (std::size_t index = entries.size(); index-- > 0;) {
            if (DrawInfo* record = calLyricLineRect(entries[index], lineLayoutType_, index, lineZoom, false,
                                                    pass.progress, pass.tick)) {
                record->rect.origin.y = y;
            }
            y = std::trunc(y + entries[index].size.height * lineZoom);
            if (index > 0) y += pass.lineSpace;
        }
        zoom -= pass.zoomStep;
        y += pass.rowSpace;
    }
}

void VerScrollLayerLayout::placeLinesBelow(const ColumnPass& pass, std::int64_t playing, double y) {
    // They grow towards their next size as the column glides.
    double zoom = 1 - pass.zoomStep;
    // The loop has no upper bound of its own; leaving the view at bottomSpace_ or meeting a line
    // without entries ends it.
    for (std::int64_t line = playing + 1;; ++line) {
        if (y < static_cast<double>(bottomSpace_)) break;
        const auto& entries = pass.view.getLineWord(line);
        if (entries.empty()) break;
        zoom = std::max(zoom, minZoom_);
        const double next = std::max(zoom - pass.zoomStep, minZoom_);
        // The reverse of the lines above: progress 0 gives the smaller size of one place further
        // away, progress 1 the line's own.
        const double lineZoom = (zoom - next) * pass.progress + next;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (DrawInfo* record = calLyricLineRect(entries[index], lineLayoutType_, index, lineZoom, false,
                                                    pass.progress, pass.tick)) {
                // Going down, y is the upper edge of the entry, while a record's origin is its
                // lower edge.
                record->rect.origin.y = y - record->rect.size.height;
            }
            y = std::trunc(y - entries[index].size.height * lineZoom);
            if (index + 1 < entries.size()) y -= pass.lineSpace;
        }
        zoom -= pass.zoomStep;
        y -= pass.rowSpace;
    }
}

// The target is measured from the held line's record, which has moved with the column. With that
// record at 110, 20 high, and a delta of -30, the target is 120 + 30 = 150. No hold, no record of
// the held line or a delta of 0 finds nothing.
std::optional<std::int64_t> VerScrollLayerLayout::findScrollLine(std::int64_t delta) {
    const auto view = delegate();
    if (delta == 0 || !view) return std::nullopt;
    const auto& records = view->getDrawInfoProvider().getUsefulInfos();
    const auto reference =
        std::find_if(records.begin(), records.end(), [&](const DrawInfo* r) { return r->line == downPlayingLine_; });
    if (reference == records.end()) return std::nullopt;
    const plat::Rect& middle = (*reference)->rect;
    const double target = std::trunc(middle.origin.y + middle.size.height / 2 - static_cast<double>(delta));
    const auto rowSpace = static_cast<double>(this->rowSpace());
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const plat::Rect& frame = (*record)->rect;
        // The row space above a record counts as part of it, so a target between two lines still
        // finds the lower one.
        if (frame.origin.y <= target && target <= frame.origin.y + frame.size.height + rowSpace) return (*record)->line;
    }
    return std::nullopt;
}

void VerScrollLayerLayout::setScrolling(bool scrolling) {
    if (!scrolling) {
        stopGlide();
        state_ = ColumnState::Free;
        return;
    }
    // A column that glides back is not taken over, and one already held keeps its state.
    if (state_ == ColumnState::Free) {
        scrollEventBegin();
        state_ = ColumnState::Held;
    }
}

void VerScrollLayerLayout::scrollEventBegin() {
    const auto view = delegate();
    // A line of -1 stands for no hold, so the first record stays until clearDrag, however often a
    // drag calls this.
    if (downPlayingLine_ != -1 || !view) return;
    downPlayingLine_ = view->getPlayingLine().line;
    downPlayingTick_ = static_cast<std::uint64_t>(view->getPlayTick());
}

void VerScrollLayerLayout::mouseDragged(const plat::Event& event) { moveColumn(event.deltaY); }

void VerScrollLayerLayout::scrollWheel(const plat::Event& event) { moveColumn(event.scrollingDeltaY); }

void VerScrollLayerLayout::moveColumn(double delta) {
    // A gesture's end or a sideways scroll carries no vertical delta; taking
    // hold for it would freeze the column at that tick for nothing.
    if (animating() || delta == 0 || !std::isfinite(delta)) return;
    setScrolling(true);
    // setScrolling records just on leaving Free; this second call catches a column that was held
    // while no line was playing.
    scrollEventBegin();
    const double offset = userScrollDelta_ - delta;
    // Tested before it is stored, so a drag past the last record leaves the column where it was.
    if (!findScrollLine(static_cast<std::int64_t>(std::trunc(offset)))) return;
    userScrollDelta_ = offset;
    setPredictSeekDelta(offset);
    if (const auto view = delegate()) view->updateShow();
}

// The queued block reads predictSeekDelta_ when it runs, not the value of this call, so several
// moves queued together announce the newest offset.
void VerScrollLayerLayout::setPredictSeekDelta(double delta) {
    predictSeekDelta_ = delta;
    plat::DispatchQueue::main()->async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->postPreview();
    });
}

void VerScrollLayerLayout::postPreview() {
    const auto view = delegate();
    if (!view) return;
    std::int64_t position = 0;
    if (const auto line = findScrollLine(static_cast<std::int64_t>(std::trunc(predictSeekDelta_)))) {
        // Lyric time less the view's offset is song time: a line beginning at 12000 with an offset
        // of 500 is announced as 11500.
        position = lyrictime::subtract(view->getLineWord(*line).front().begin, view->getLyricDeltaOffset());
    } else {
        // Nothing lies at the offset, as after clearDrag set it to 0, so the player's own position
        // is announced.
        position = static_cast<std::int64_t>(std::trunc(view->playerPosition()));
    }
    if (position < 0) return;
    plat::NotificationCenter::defaultCenter().post(kVerScrollPreviewNotification, {},
                                                   plat::Value{{"position", position}});
}

void VerScrollLayerLayout::lyricSeek() {
    const auto view = delegate();
    // Searched before clearDrag, which resets the held line and the offset this needs.
    const auto line = findScrollLine(static_cast<std::int64_t>(std::trunc(userScrollDelta_)));
    if (!view || !line) {
        clearDrag();
        return;
    }
    const std::int64_t target =
        lyrictime::subtract(view->getLineWord(*line).front().begin, view->getLyricDeltaOffset());
    clearDrag();
    view->seek(target);
}

void VerScrollLayerLayout::clearDrag() {
    stopGlide();
    downPlayingLine_ = -1;
    downPlayingTick_ = 0;
    // This also queues one last preview, which brings listeners back to the player's position.
    setPredictSeekDelta(0);
    userScrollDelta_ = 0;
    state_ = ColumnState::Free;
}

void VerScrollLayerLayout::lyricRollback() {
    if (!getScrolling()) return;
    // The hold stays recorded during the glide, so the column moves by its offset alone; clearDrag
    // then returns it to the live tick.
    rollbackAnimationWithDelta(getOffsetDeltaCompareLine(), [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->clearDrag();
    });
}

double VerScrollLayerLayout::getOffsetDeltaCompareLine() {
    const auto view = delegate();
    if (!view) return 0;
    const std::int64_t line = view->getLine(lyrictime::add(view->getPlayTick(), kRollbackLookAhead)).line;
    const auto& entries = view->getLineWord(line);
    if (entries.empty()) return 0;
    return (entries.front().size.height + static_cast<double>(rowSpace())) *
           static_cast<double>(line - downPlayingLine_);
}

void VerScrollLayerLayout::rollbackAnimationWithDelta(double target, std::function<void()> completion) {
    if (animating()) return;
    stopGlide();
    state_ = ColumnState::GlidingBack;
    const double difference = userScrollDelta_ - target;
    const double step = difference * kGlideStep;
    const double reach = std::abs(step);
    // The timer holds the layout weakly: a layout gone mid-glide is not
    // called, and its destructor stops the timer.
    timerOfAnimation_ = zq_scheduledTimerWithTimeInterval(
        kGlideInterval, true,
        [weak = weak_from_this(), target, step, reach, difference, completion = std::move(completion)] {
            const auto self = weak.lock();
            if (!self) return;
            const double at = self->userScrollDelta_;
            // The window is one step wide on either side, since rounding may keep the sum from
            // hitting the target exactly. For a distance of zero the step is zero too and the
            // window empty, hence the separate test.
            const bool arrived = (at > target - reach && at < target + reach) || std::abs(difference) < 1e-6;
            if (arrived) {
                // This stops the timer but leaves the state at GlidingBack; the completion has to
                // free the column, or drags stay ignored.
                self->stopGlide();
                if (completion) completion();
            } else {
                self->userScrollDelta_ -= step;
            }
            if (const auto view = self->delegate()) view->updateShow();
        });
}

void VerScrollLayerLayout::stopGlide() {
    if (const auto timer = timerOfAnimation_.lock()) timer->invalidate();
    timerOfAnimation_.reset();
}
