#pragma once

#include "platform/controls/Control.h"

namespace plat {

/// A value within a range, set by pressing and dragging along the slider:
/// the left edge is the minimum, the right edge the maximum. A continuous
/// slider sends its action at the press and each drag; every slider sends
/// it at the release.
class Slider : public Control {
public:
    using Control::Control;

    double minValue() const { return min_; }
    void setMinValue(double value);
    double maxValue() const { return max_; }
    void setMaxValue(double value);
    double doubleValue() const { return value_; }
    /// Clamped to the range.
    void setDoubleValue(double value);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool on) { continuous_ = on; }

    void mouseUp(const Event& event) override;
    std::string className() const override { return "Slider"; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

protected:
    void trackPress(const Event& event) override;
    void trackDrag(const Event& event) override;

private:
    void setValueFromEvent(const Event& event);

    double min_ = 0;
    double max_ = 1;
    double value_ = 0;
    bool continuous_ = true;
};

}  // namespace plat
