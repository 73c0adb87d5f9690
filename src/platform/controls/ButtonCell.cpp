/*
 * Centres a title by its measured size: a 120-wide title in 100-wide bounds gets width 100, while
 * its height is not limited.
 */
#include "platform/controls/ButtonCell.h"

#include "platform/graphics/TextHooks.h"

#include <algorithm>

namespace plat {

Rect ButtonCell::titleRectForBounds(const Rect& bounds) const {
    const Size text = measureText(title_, font_);
    const double width = std::min(text.width, bounds.width());
    return {bounds.midX() - width / 2, bounds.midY() - text.height / 2, width, text.height};
}

}  // namespace plat
