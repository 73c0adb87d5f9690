/*
 * Works out how little of a window has to be redrawn between two looks at its tree. Pictures are
 * compared pair by pair in tree order, and the boxes of the swapped ones are merged into a single
 * rectangle; whatever cannot be pinned to a box falls back to the whole window.
 */
#include "platform/desktop/WindowDamage.h"

#include "platform/desktop/ViewFingerprint.h"

#include <algorithm>

namespace plat {

void WindowDamage::add(const WindowDamage& more) {
    if (extent == Extent::Whole || more.extent == Extent::None) return;
    if (extent == Extent::None || more.extent == Extent::Whole) {
        *this = more;
        return;
    }
    // The smallest rectangle around both: (0,0)-(10,10) with (20,5)-(30,15) gives (0,0)-(30,15),
    // the gap included.
    area = Rect::spanning({std::min(area.minX(), more.area.minX()), std::min(area.minY(), more.area.minY())},
                          {std::max(area.maxX(), more.area.maxX()), std::max(area.maxY(), more.area.maxY())});
}

WindowDamage damageBetween(const TreeLook& before, const TreeLook& now, const std::vector<DrawnPicture>& drawn) {
    // The equal counts checked here are what allows the loop to index both lists with `i`.
    if (now.marked || now.fingerprint != before.fingerprint || now.pictures.size() != before.pictures.size())
        return WindowDamage::whole();
    WindowDamage damage;
    for (std::size_t i = 0; i < now.pictures.size(); ++i) {
        const TreeLook::Picture& picture = now.pictures[i];
        if (picture == before.pictures[i]) continue;
        if (picture.layerSerial != before.pictures[i].layerSerial) return WindowDamage::whole();
        bool seen = false;
        // No stop at the first match: a layer may be listed with several boxes, and each of them
        // shows the old picture.
        for (const DrawnPicture& at : drawn) {
            if (at.layerSerial != picture.layerSerial || at.box.isEmpty()) continue;
            damage.add({WindowDamage::Extent::Area, at.box});
            seen = true;
        }
        if (!seen) return WindowDamage::whole();
    }
    return damage;
}

}  // namespace plat
