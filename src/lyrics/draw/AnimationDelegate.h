#pragma once

#include "lyrics/draw/AnimationData.h"
#include "lyrics/draw/LineWordInfo.h"
#include "platform/geometry/Geometry.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace plat {
class Layer;
}

/// What a lyric view's owner may animate as lines and words are sung. Each
/// method gets the measured line, the frame of the draw object's attach
/// layer and that layer; every method is optional and answers nothing by
/// default.
///
/// Thread contract: main thread only.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;

    virtual std::optional<AnimationData> playingWord(const LineWordInfo& /*line*/, std::size_t /*index*/,
                                                     const plat::Rect& /*rect*/,
                                                     const std::shared_ptr<plat::Layer>& /*layer*/) {
        return std::nullopt;
    }
    virtual std::optional<AnimationData> wordActive(const LineWordInfo& /*line*/, std::size_t /*index*/,
                                                    const plat::Rect& /*rect*/,
                                                    const std::shared_ptr<plat::Layer>& /*layer*/) {
        return std::nullopt;
    }
    virtual std::optional<AnimationData> wordDeActive(const LineWordInfo& /*line*/, std::size_t /*index*/,
                                                      const plat::Rect& /*rect*/,
                                                      const std::shared_ptr<plat::Layer>& /*layer*/) {
        return std::nullopt;
    }
    virtual std::optional<AnimationData> playingLine(const LineWordInfo& /*line*/, const plat::Rect& /*rect*/,
                                                     const std::shared_ptr<plat::Layer>& /*layer*/) {
        return std::nullopt;
    }
    virtual std::optional<AnimationData> lineActive(const LineWordInfo& /*line*/, const plat::Rect& /*rect*/,
                                                    const std::shared_ptr<plat::Layer>& /*layer*/) {
        return std::nullopt;
    }
    virtual std::optional<AnimationData> lineDeActive(const LineWordInfo& /*line*/, const plat::Rect& /*rect*/,
                                                      const std::shared_ptr<plat::Layer>& /*layer*/) {
        return std::nullopt;
    }
};
