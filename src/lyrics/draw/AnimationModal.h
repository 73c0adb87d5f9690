#pragma once

#include "lyrics/draw/AnimationData.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <memory>
#include <string>

class VirtualDraw;

/// The bookkeeping of one running lyric animation, kept on the animation
/// under "modal" so that its stop report finds its draw object again.
struct AnimationModal : plat::Object {
    std::int64_t tag = 0;
    std::shared_ptr<VirtualDraw> draw;
    std::string name;
    NameFilters nameFilters;
    /// Which binding of `draw` the animation started for: a draw object
    /// recycled since then shows another record, which the report must
    /// leave alone.
    std::uint64_t binding = 0;
};
