#pragma once

#include "lyrics/draw/LineWordInfo.h"
#include "lyrics/view/LineInfo.h"
#include "platform/geometry/Geometry.h"

#include <cstdint>
#include <vector>

class DrawInfoProvider;

/// What a lyric layout asks of the lyric view it lays out.
///
/// Thread contract: main thread only.
class LyricDelegate {
public:
    virtual ~LyricDelegate() = default;

    /// One measured entry per shown lyric type that has the line; the hint
    /// line for `kHintLine`; empty for any other negative index. Stays valid
    /// until the lines, orders or styles change.
    virtual const std::vector<LineWordInfo>& getLineWord(std::int64_t line) = 0;
    /// The tick with the user's offset, never below 0.
    virtual std::int64_t getPlayTick() const = 0;
    virtual plat::Size hostSize() const = 0;
    virtual LineInfo getPlayingLine() = 0;
    virtual LineInfo getLine(std::int64_t tick) = 0;
    virtual LineInfo getLineInfo(std::int64_t line) = 0;
    /// The number of key lines.
    virtual std::uint64_t getLyricTextCount() const = 0;
    virtual DrawInfoProvider& getDrawInfoProvider() = 0;
    /// The height of a sample text in the measuring style; 0 without styles.
    virtual double calSampleHeight() = 0;
    /// The user picked the position `tick`.
    virtual void seek(std::int64_t tick) = 0;
    virtual bool isNeedShowHint(std::uint64_t line) = 0;
    /// One drawing pass.
    virtual void updateShow() = 0;
    virtual std::int64_t getLyricDeltaOffset() const = 0;
    /// The player's position in milliseconds.
    virtual double playerPosition() const = 0;
};

/// What the seek hints ask of a lyric view: go to the previewed line.
class LyricSeekViewDelegate {
public:
    virtual ~LyricSeekViewDelegate() = default;
    virtual void seek() = 0;
};
