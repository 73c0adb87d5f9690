#pragma once

#include "platform/controls/Scroller.h"
#include "platform/controls/ValueRange.h"
#include "platform/view/View.h"

namespace plat {

/// A bar or a spinner. A determinate bar shows how far its value is
/// between the minimum and the maximum; the rest is state for its owner.
class ProgressIndicator : public View {
public:
    enum class Style : int { Bar = 0, Spinning = 1 };

    using View::View;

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

    std::string className() const override { return "ProgressIndicator"; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    Style style_ = Style::Bar;
    bool indeterminate_ = true;
    ValueRange range_{0, 100};
    ControlSize controlSize_ = ControlSize::Regular;
    bool displayedWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace plat
