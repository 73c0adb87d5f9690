/*
 * Fills the area passed for redrawing with black at 73% opacity, rounding its corners by 4 points.
 */
#include "foundation/controls/ZQBackgroundView.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

void ZQBackgroundView::draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) {
    constexpr double kRadius = 4.0;
    context.setFillColor(plat::Color{0, 0, 0, 0.73});
    context.fill(plat::Path::roundedRect(dirtyRect, kRadius, kRadius));
}
