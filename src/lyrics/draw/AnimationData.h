#pragma once

#include "platform/layer/Animation.h"
#include "platform/layer/Filter.h"

#include <memory>
#include <optional>
#include <vector>

/// Filters put on a draw object's attach layer while its animation runs,
/// as its "filters" and as its "backgroundFilters".
struct NameFilters {
    std::optional<std::vector<plat::Filter>> filters;
    std::optional<std::vector<plat::Filter>> backgroundFilters;
};

/// What an animation delegate answers: the animation to run on a draw
/// object's attach layer and the filters it animates.
struct AnimationData {
    std::shared_ptr<plat::Animation> animation;
    NameFilters nameFilters;
};
