#pragma once

#include "platform/controls/Control.h"

namespace plat {

/// How scrollers sit on their scroll view: legacy scrollers take room
/// beside the content, overlay scrollers float over it.
enum class ScrollerStyle : int { Legacy = 0, Overlay = 1 };
enum class ControlSize : int { Regular = 0, Small = 1, Mini = 2 };

/// A scroll bar: a value from 0 (top or left) to 1 and the share of the
/// document that shows (the knob proportion). It runs along its longer side.
/// Subclasses answer their own preferred style, width and overlay
/// compatibility, and draw their own knob.
class Scroller : public Control {
public:
    /// The shortest knob, however little of the document shows.
    static constexpr double kMinimumKnobLength = 18;

    using Control::Control;

    double value() const { return value_; }
    /// Clamped to 0…1.
    virtual void setValue(double value);
    double knobProportion() const { return knobProportion_; }
    /// Clamped to 0…1.
    void setKnobProportion(double proportion);
    ScrollerStyle scrollerStyle() const { return style_; }
    void setScrollerStyle(ScrollerStyle style);
    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize size) { controlSize_ = size; }
    bool isVertical() const { return frame().height() >= frame().width(); }

    virtual ScrollerStyle preferredScrollerStyle() const { return ScrollerStyle::Overlay; }
    /// The thickness for a size and style: 15, 11 or 9 points by size.
    virtual double scrollerWidth(ControlSize size, ScrollerStyle style) const;
    virtual bool isCompatibleWithOverlayScrollers() const { return true; }

    /// The knob along the track, in the scroller's (flipped) coordinates.
    Rect knobRect() const;

    bool isFlipped() const override { return true; }
    std::string className() const override { return "Scroller"; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;
    /// Fills the knob in translucent grey.
    virtual void drawKnob(GraphicsContext& context);

private:
    double value_ = 0;
    double knobProportion_ = 0;
    ScrollerStyle style_ = ScrollerStyle::Overlay;
    ControlSize controlSize_ = ControlSize::Regular;
};

}  // namespace plat
