#pragma once

#include "platform/controls/Control.h"
#include "platform/controls/ValueRange.h"

namespace plat {

/// A value within a range, set by pressing and dragging along the slider:
/// the left edge is the minimum, the right edge the maximum. A continuous
/// slider sends its action at the press and each drag; every slider sends
/// it at the release.
class Slider : public Control {
public:
    using Control::Control;

    double minValue() const { return range_.min(); }
    void setMinValue(double value);
    double maxValue() const { return range_.max(); }
    void setMaxValue(double value);
    double doubleValue() const { return range_.value(); }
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

    ValueRange range_{0, 1};
    bool continuous_ = true;
};

}  // namespace plat
