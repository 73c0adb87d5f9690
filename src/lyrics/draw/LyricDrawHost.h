#pragma once

#include "lyrics/draw/LineWordInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnimationDelegate;
class LyricImageCache;
class LyricImageDataProvider;

/// What the draw implementation asks of the lyric view it draws for.
///
/// Thread contract: main thread only.
class LyricDrawHost {
public:
    virtual ~LyricDrawHost() = default;

    /// The playing position in milliseconds, the user's offset applied.
    virtual std::int64_t getPlayTickWithOffset() const = 0;
    /// The measured line, one entry per lyric text shown; empty for a line
    /// that does not exist. Stays valid until the lines or styles change.
    virtual const std::vector<LineWordInfo>& getLineWord(std::int64_t line) = 0;
    virtual LyricImageCache& lyricImageCache() = 0;
    virtual LyricImageDataProvider& imageProvider() = 0;
    /// Entry 0 the style of unplayed text, entry 1 that of played text.
    virtual const std::vector<std::string>& styleNames() const = 0;
    /// Held weakly by the view: nothing once its owner is gone.
    virtual std::shared_ptr<AnimationDelegate> animationDelegate() const = 0;
};
