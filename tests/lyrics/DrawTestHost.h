#pragma once

#include "lyrics/draw/AnimationDelegate.h"
#include "lyrics/draw/DrawInfoProvider.h"
#include "lyrics/draw/LyricDrawHost.h"
#include "lyrics/draw/LyricImageCache.h"
#include "lyrics/draw/LyricImageDataProvider.h"
#include "platform/graphics/Color.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace drawtest {

/// A word of a test line: its text and its start after the line's begin.
struct Word {
    std::string text;
    std::uint64_t begin = 0;
    std::uint64_t duration = 0;
};

/// Stands where the lyric view will: owns a real image provider and image
/// cache with a "nodraw" and a "draw" style, and answers lines measured by
/// that provider as the view measures them.
class DrawTestHost : public LyricDrawHost {
public:
    explicit DrawTestHost(plat::Color unplayed = plat::Color::white(), plat::Color played = {1, 0, 0, 1});

    std::int64_t getPlayTickWithOffset() const override { return tick; }
    const std::vector<LineWordInfo>& getLineWord(std::int64_t line) override;
    LyricImageCache& lyricImageCache() override { return cache; }
    LyricImageDataProvider& imageProvider() override { return provider; }
    const std::vector<std::string>& styleNames() const override { return names; }
    std::shared_ptr<AnimationDelegate> animationDelegate() const override { return delegate.lock(); }

    /// Measures one lyric text of `line` (the next lyric index) and keeps it.
    const LineWordInfo& addLine(std::int64_t line, const std::vector<Word>& words, std::int64_t begin = 0);

    /// Takes a record from the pool for the whole line `line`, lyric index
    /// `lyricIndex`, at `rect`, and pushes it.
    DrawInfo& pushLine(DrawInfoProvider& records, std::int64_t line, std::uint64_t lyricIndex, const plat::Rect& rect,
                       double percent, PlayType playType);
    /// The same for word `word` of the line, its slice of the line image.
    DrawInfo& pushWord(DrawInfoProvider& records, std::int64_t line, std::uint64_t lyricIndex, std::int64_t word,
                       const plat::Rect& rect, double percent, PlayType playType);

    LyricImageDataProvider provider;
    LyricImageCache cache;
    std::vector<std::string> names{"nodraw", "draw"};
    std::weak_ptr<AnimationDelegate> delegate;
    std::int64_t tick = 0;

private:
    std::map<std::int64_t, std::vector<LineWordInfo>> lines_;
};

}  // namespace drawtest
