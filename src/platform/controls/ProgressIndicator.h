#pragma once

#include "platform/controls/Scroller.h"
#include "platform/controls/ValueRange.h"
#include "platform/runloop/Clock.h"
#include "platform/view/View.h"

#include <memory>

namespace plat {

class RunLoopTimer;

/// A bar or a spinner. A determinate bar shows how far its value is
/// between the minimum and the maximum; the rest is state for its owner.
/// An animating spinner steps its leading spoke round on the main loop.
class ProgressIndicator : public View {
public:
    enum class Style : int { Bar = 0, Spinning = 1 };
    static constexpr int kSpokes = 12;
    /// One turn a second, one spoke a step.
    static constexpr Clock::Duration kSpinStep = std::chrono::microseconds(1'000'000 / kSpokes);

    using View::View;
    ~ProgressIndicator() override;

    Style style() const { return style_; }
    void setStyle(Style style);
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool on);
    double minValue() const { return range_.min(); }
    void setMinValue(double value);
    double maxValue() const { return range_.max(); }
    void setMaxValue(double value);
    double doubleValue() const { return range_.value(); }
    /// Clamped to the range.
    void setDoubleValue(double value);
    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize size) { controlSize_ = size; }
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool on);
    bool isAnimating() const { return animating_; }
    void startAnimation();
    void stopAnimation();
    /// The darkest spoke, counted clockwise from three o'clock.
    int leadingSpoke() const { return leadingSpoke_; }

    std::string className() const override { return "ProgressIndicator"; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    /// A timer runs only while a spinner animates: nothing wakes otherwise.
    void updateSpinTimer();

    Style style_ = Style::Bar;
    bool indeterminate_ = true;
    ValueRange range_{0, 100};
    ControlSize controlSize_ = ControlSize::Regular;
    bool displayedWhenStopped_ = true;
    bool animating_ = false;
    int leadingSpoke_ = kSpokes - 1;
    std::shared_ptr<RunLoopTimer> spinTimer_;
};

}  // namespace plat
