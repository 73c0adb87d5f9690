#pragma once

#include "platform/value/Value.h"

#include <cstdint>

/// What a lyric view's action carries in place of its sender: the position
/// the user picked, in milliseconds.
struct LyricSeekTick : plat::Object {
    explicit LyricSeekTick(std::int64_t tick) : tick(tick) {}
    std::int64_t tick;
};
