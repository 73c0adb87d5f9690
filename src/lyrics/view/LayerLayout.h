#pragma once

#include "lyrics/draw/DrawInfo.h"
#include "lyrics/draw/LineWordInfo.h"

#include <cstdint>
#include <memory>

class LyricDelegate;

namespace plat {
struct Event;
}

/// Horizontal alignment of a line that fits in the view.
enum class LineAlignment : std::uint64_t { Left = 0, Centre = 1, Right = 2 };

/// Decides where the visible lyric text goes and how much of it is sung: on
/// every drawing pass of its lyric view it fills draw records from the
/// view's pool. The base turns one measured line into its record, places it
/// horizontally and builds the hint's record; subclasses place lines
/// vertically. Keeps no state between passes.
///
/// Thread contract: main thread only, inside the view's drawing pass.
class LayerLayout {
public:
    virtual ~LayerLayout() = default;

    void update() { updateLayout(); }
    virtual void updateLayout() {}
    virtual void clearLayout() {}
    /// The number of line images the view's image cache keeps.
    virtual std::uint64_t getLayoutMaxCount() const { return 0; }
    /// Only a layout that previews lines answers these; here they do nothing.
    virtual void lyricSeek() {}
    virtual void lyricRollback() {}
    virtual void mouseDown(const plat::Event& /*event*/) {}
    virtual void mouseUp(const plat::Event& /*event*/) {}
    virtual void mouseMove(const plat::Event& /*event*/) {}
    virtual void mouseDragged(const plat::Event& /*event*/) {}
    virtual void scrollWheel(const plat::Event& /*event*/) {}

    /// The record of one measured line, pushed into the view's pool; nothing
    /// for a `drawType` above 2 or without a view. Every draw type up to 2
    /// gives one record for the whole line.
    DrawInfo* calLyricLineRect(const LineWordInfo& info, LineAlignment alignment, std::uint64_t lyricIndex, double zoom,
                               bool played, double scrollPercent, std::int64_t playTick);
    /// The record of the hint line before the line that plays at `playTick`,
    /// one character per remaining second, pushed into the pool; nothing when
    /// `line` has no measured entry.
    DrawInfo* calLyricInfo(std::int64_t line, LineAlignment alignment, std::int64_t playTick);

    /// The sung fraction of the line at `tick`: sung width over the line's
    /// unrounded width, so a line sung to its end may stay just below 1.
    static double sungFraction(const LineWordInfo& info, std::int64_t tick);

    std::int64_t drawType() const { return drawType_; }
    void setDrawType(std::int64_t type) { drawType_ = type; }
    std::int64_t rowSpace() const { return rowSpace_; }
    void setRowSpace(std::int64_t space) { rowSpace_ = space; }
    std::int64_t lineSpace() const { return lineSpace_; }
    void setLineSpace(std::int64_t space) { lineSpace_ = space; }
    std::int64_t sideOffset() const { return sideOffset_; }
    void setSideOffset(std::int64_t offset) { sideOffset_ = offset; }
    std::shared_ptr<LyricDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<LyricDelegate>& delegate) { delegate_ = delegate; }

protected:
    /// The left edge of a line `width` wide with `playWidth` sung, in a view
    /// `hostWidth` wide: a line wider than the view scrolls so that the sung
    /// point stays at three quarters of the view.
    double calX(LineAlignment alignment, double width, double playWidth, double hostWidth) const;

private:
    std::int64_t drawType_ = 0;
    std::int64_t rowSpace_ = 16;
    std::int64_t lineSpace_ = 0;
    std::int64_t sideOffset_ = 0;
    std::weak_ptr<LyricDelegate> delegate_;
};
