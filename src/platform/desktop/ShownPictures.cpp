/*
 * Works out which part of a window to draw again by comparing the pictures of two passes. note()
 * appends one record per layer-backed view, and endPass() pairs the records with the former pass
 * by position, joins the areas of changed ones and keeps the new list. beginPass() must come
 * first, since the swap in endPass() leaves the older list in `seen_`.
 */
#include "platform/desktop/ShownPictures.h"

#include "platform/desktop/DesktopCoordinates.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/view/View.h"

#include <algorithm>
#include <cmath>

namespace plat {

void WindowDamage::add(const WindowDamage& more) {
    if (extent == Extent::Whole || more.extent == Extent::None) return;
    if (extent == Extent::None || more.extent == Extent::Whole) {
        *this = more;
        return;
    }
    area = Rect::spanning({std::min(area.minX(), more.area.minX()), std::min(area.minY(), more.area.minY())},
                          {std::max(area.maxX(), more.area.maxX()), std::max(area.maxY(), more.area.maxY())});
}

void ShownPictures::note(View& view, double height) {
    const auto& layer = view.layer();
    if (!layer || view.isLayerHosting()) return;
    // A view's own layer fills the view's bounds, untransformed.
    const Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    // With y up, the top edge is maxY; flipping it gives the top left corner.
    const Point topLeft = DesktopCoordinates::flipped(inWindow.minX(), inWindow.maxY(), height);
    // Whole pixels: the edges of a picture at a fractional place blend
    // into the pixels around it.
    const double left = std::floor(topLeft.x);
    // A left edge at 10.4 with width 20 becomes 10 to 31, so 21 pixels wide.
    const double top = std::floor(topLeft.y);
    const Rect area{left, top, std::ceil(topLeft.x + inWindow.width()) - left,
                    std::ceil(topLeft.y + inWindow.height()) - top};
    seen_.push_back({layer.get(), layer->contentsChangeCount(), !contentsMayOverflowBounds(*layer), area});
}

WindowDamage ShownPictures::endPass() {
    WindowDamage damage;
    if (seen_.size() != drawn_.size()) {
        damage.extent = WindowDamage::Extent::Whole;
    } else {
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            const Picture& now = seen_[i];
            const Picture& before = drawn_[i];
            // The pointers are only compared, so a layer that is gone by now does no harm here.
            if (now.layer != before.layer) {
                damage.extent = WindowDamage::Extent::Whole;
                break;
            }
            if (now.contentsChangeCount == before.contentsChangeCount) continue;
            if (!now.bounded || !before.bounded) {
                damage.extent = WindowDamage::Extent::Whole;
                break;
            }
            // Both places count: the new one to show the picture, the former one to clear what it
            // covered.
            damage.add({WindowDamage::Extent::Area, now.area});
            damage.add({WindowDamage::Extent::Area, before.area});
        }
    }
    std::swap(drawn_, seen_);
    return damage;
}

}  // namespace plat
