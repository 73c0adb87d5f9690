#pragma once

#include "platform/layer/LayerState.h"
#include "platform/layer/TimingFunction.h"
#include "platform/runloop/Clock.h"
#include "platform/value/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class Animation;

/// Told when an animation starts and stops; held weakly by the animation.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation& /*animation*/) {}
    virtual void animationDidStop(Animation& /*animation*/, bool /*finished*/) {}
};

/// How an animation affects its layer outside its active time.
enum class FillMode { Removed, Forwards, Backwards, Both };

/// An explicit animation of a layer. A layer keeps a copy of what is added
/// to it, so changing the original afterwards changes nothing that runs.
///
/// Thread contract: main thread only.
class Animation : public Object {
public:
    static constexpr double kDefaultDuration = 0.25;

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    const std::optional<TimingFunction>& timingFunction() const { return timingFunction_; }
    void setTimingFunction(std::optional<TimingFunction> function) { timingFunction_ = function; }
    /// Cycles to run; 0 runs one.
    double repeatCount() const { return repeatCount_; }
    void setRepeatCount(double count) { repeatCount_ = count; }
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool on) { autoreverses_ = on; }
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode) { fillMode_ = mode; }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool on) { removedOnCompletion_ = on; }
    std::shared_ptr<AnimationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AnimationDelegate>& delegate) { delegate_ = delegate; }
    /// A free slot for the caller's own values.
    Value value(std::string_view key) const;
    void setValue(std::string key, Value value) { values_.set(std::move(key), std::move(value)); }

    /// When the animation began on its layer; unset until added.
    std::optional<Clock::TimePoint> beginTime() const { return beginTime_; }
    void setBeginTime(Clock::TimePoint time) { beginTime_ = time; }

    /// Seconds from the begin time until the last cycle ends.
    double activeDuration() const;
    /// Applies the animation at `elapsed` seconds since it began to `state`,
    /// which holds the model values beneath it.
    void apply(LayerState& state, double elapsed) const;

    virtual std::shared_ptr<Animation> clone() const = 0;

protected:
    Animation() = default;
    Animation(const Animation&) = default;
    /// Applies the animation at eased `progress` (0…1) of one cycle.
    virtual void applyProgress(LayerState& state, double progress, double elapsedInCycle) const = 0;

private:
    double duration_ = kDefaultDuration;
    std::optional<TimingFunction> timingFunction_;
    double repeatCount_ = 0;
    bool autoreverses_ = false;
    FillMode fillMode_ = FillMode::Removed;
    bool removedOnCompletion_ = true;
    std::weak_ptr<AnimationDelegate> delegate_;
    Dictionary values_;
    std::optional<Clock::TimePoint> beginTime_;
};

/// An animation of one key path.
class PropertyAnimation : public Animation {
public:
    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }

protected:
    explicit PropertyAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}

private:
    std::string keyPath_;
};

/// From one value to another. A missing from-value starts at the value
/// beneath; a missing to-value ends at it.
class BasicAnimation final : public PropertyAnimation {
public:
    explicit BasicAnimation(std::string keyPath = {}) : PropertyAnimation(std::move(keyPath)) {}

    const std::optional<LayerValue>& fromValue() const { return from_; }
    void setFromValue(std::optional<LayerValue> value) { from_ = std::move(value); }
    const std::optional<LayerValue>& toValue() const { return to_; }
    void setToValue(std::optional<LayerValue> value) { to_ = std::move(value); }

    std::shared_ptr<Animation> clone() const override { return std::make_shared<BasicAnimation>(*this); }

protected:
    void applyProgress(LayerState& state, double progress, double elapsedInCycle) const override;

private:
    std::optional<LayerValue> from_;
    std::optional<LayerValue> to_;
};

/// Through a list of values, at key times (fractions of the duration;
/// evenly spaced when not given).
class KeyframeAnimation final : public PropertyAnimation {
public:
    explicit KeyframeAnimation(std::string keyPath = {}) : PropertyAnimation(std::move(keyPath)) {}

    const std::vector<LayerValue>& values() const { return values_; }
    void setValues(std::vector<LayerValue> values) { values_ = std::move(values); }
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    /// Ignored unless it has one time per value.
    void setKeyTimes(std::vector<double> times) { keyTimes_ = std::move(times); }

    std::shared_ptr<Animation> clone() const override { return std::make_shared<KeyframeAnimation>(*this); }

protected:
    void applyProgress(LayerState& state, double progress, double elapsedInCycle) const override;

private:
    std::vector<LayerValue> values_;
    std::vector<double> keyTimes_;
};

/// Runs animations together, each on the group's clock and cut off at the
/// group's duration.
class AnimationGroup final : public Animation {
public:
    const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
    void setAnimations(std::vector<std::shared_ptr<Animation>> animations);

    std::shared_ptr<Animation> clone() const override;

protected:
    void applyProgress(LayerState& state, double progress, double elapsedInCycle) const override;

private:
    std::vector<std::shared_ptr<Animation>> animations_;
};

}  // namespace plat
