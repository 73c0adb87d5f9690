#pragma once

#include "platform/graphics/Path.h"
#include "platform/layer/Layer.h"

namespace plat {

enum class FillRule { NonZero, EvenOdd };

/// A layer that fills and strokes a path, in its own coordinates, above its
/// background and contents. The colours and line width animate ("fillColor",
/// "strokeColor", "lineWidth"); the path does not.
class ShapeLayer : public Layer {
public:
    ShapeLayer();

    const Path& path() const { return path_; }
    void setPath(Path path);
    const Color& fillColor() const { return modelValue<Color>("fillColor"); }
    void setFillColor(const Color& color) { change("fillColor", color); }
    const Color& strokeColor() const { return modelValue<Color>("strokeColor"); }
    void setStrokeColor(const Color& color) { change("strokeColor", color); }
    double lineWidth() const { return modelValue<double>("lineWidth"); }
    void setLineWidth(double width) { change("lineWidth", width); }
    FillRule fillRule() const { return fillRule_; }
    void setFillRule(FillRule rule);

    void drawInContext(GraphicsContext& context) override;

private:
    Path path_;
    FillRule fillRule_ = FillRule::NonZero;
};

}  // namespace plat
