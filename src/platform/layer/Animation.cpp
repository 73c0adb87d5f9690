/*
 * Works out what an animation makes of a layer's state at a given time. Animation::apply turns
 * elapsed time into a place in the cycle and an eased progress, and hands both to the subclass.
 * Basic and keyframe animations write an interpolated value; a group runs apply on its children
 * with its own cycle time.
 */
#include "platform/layer/Animation.h"

#include <algorithm>
#include <cmath>

namespace plat {

Value Animation::value(std::string_view key) const {
    const Value* v = values_.find(key);
    return v ? *v : Value();
}

// Duration 2, autoreversing, repeat count 3: 2 * 2 * 3 = 12 seconds.
double Animation::activeDuration() const { return duration_ * (autoreverses_ ? 2 : 1) * std::max(1.0, repeatCount_); }

void Animation::apply(LayerState& state, double elapsed) const {
    if (duration_ <= 0) return;
    const double cycle = duration_ * (autoreverses_ ? 2 : 1);
    const double active = activeDuration();
    const bool fillsBackwards = fillMode_ == FillMode::Backwards || fillMode_ == FillMode::Both;
    const bool fillsForwards = fillMode_ == FillMode::Forwards || fillMode_ == FillMode::Both;
    double inCycle;
    if (elapsed < 0) {
        if (!fillsBackwards) return;
        inCycle = 0;
    } else if (elapsed >= active) {
        if (!fillsForwards) return;
        inCycle = std::fmod(active, cycle);
        // Whole cycles leave a remainder of 0, which would show the start instead of the end.
        if (inCycle == 0) inCycle = cycle;
    } else {
        inCycle = std::fmod(elapsed, cycle);
    }
    double fraction = inCycle / duration_;
    // The way back mirrors the way out: 3 seconds into a duration of 2 gives 1.5, which becomes
    // 0.5.
    if (fraction > 1) fraction = 2 - fraction;
    applyProgress(state, timingFunction_ ? timingFunction_->progress(fraction) : fraction, inCycle);
}

void BasicAnimation::applyProgress(LayerState& state, double progress, double) const {
    const auto beneath = stateValue(state, keyPath());
    if (!beneath) return;
    const LayerValue from = from_.value_or(*beneath);
    const LayerValue to = to_.value_or(*beneath);
    setStateValue(state, keyPath(), interpolate(from, to, progress));
}

void KeyframeAnimation::applyProgress(LayerState& state, double progress, double) const {
    if (values_.empty()) return;
    const std::size_t n = values_.size();
    auto keyTime = [&](std::size_t i) {
        if (keyTimes_.size() == n) return keyTimes_[i];
        return n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
    };
    // Finds the last key time reached: with times 0, 0.5 and 1, progress 0.75 gives i = 1 and
    // local 0.5.
    std::size_t i = 0;
    while (i + 1 < n && progress >= keyTime(i + 1)) ++i;
    if (i + 1 >= n) {
        setStateValue(state, keyPath(), values_.back());
        return;
    }
    const double span = keyTime(i + 1) - keyTime(i);
    const double local = span > 0 ? (progress - keyTime(i)) / span : 1;
    setStateValue(state, keyPath(), interpolate(values_[i], values_[i + 1], local));
}

void AnimationGroup::setAnimations(std::vector<std::shared_ptr<Animation>> animations) {
    animations_.clear();
    for (const auto& a : animations) {
        if (a) animations_.push_back(a->clone());
    }
}

std::shared_ptr<Animation> AnimationGroup::clone() const {
    auto copy = std::make_shared<AnimationGroup>(*this);
    // The copy still shares its children with this group; setting them again clones each.
    copy->setAnimations(animations_);
    return copy;
}

void AnimationGroup::applyProgress(LayerState& state, double, double elapsedInCycle) const {
    for (const auto& a : animations_) a->apply(state, std::min(elapsedInCycle, duration()));
}

}  // namespace plat
