#pragma once

#include "platform/layer/Layer.h"

#include <cmath>

/// Setters that leave a layer alone when it already holds the value, so
/// that a pass that changes nothing does no layer work.
namespace layerchange {

/// Frames round-trip through position and bounds, so a frame read back can
/// differ from the one set in its last bits.
inline bool sameFrame(const plat::Rect& a, const plat::Rect& b) {
    constexpr double kEpsilon = 1e-9;
    return std::abs(a.minX() - b.minX()) < kEpsilon && std::abs(a.minY() - b.minY()) < kEpsilon &&
           std::abs(a.width() - b.width()) < kEpsilon && std::abs(a.height() - b.height()) < kEpsilon;
}

inline void setFrame(plat::Layer& layer, const plat::Rect& frame) {
    if (!sameFrame(layer.frame(), frame)) layer.setFrame(frame);
}

inline void setContentsScale(plat::Layer& layer, double scale) {
    if (layer.contentsScale() != scale) layer.setContentsScale(scale);
}

inline void setContentsRect(plat::Layer& layer, const plat::Rect& rect) {
    if (layer.contentsRect() != rect) layer.setContentsRect(rect);
}

inline void setContents(plat::Layer& layer, const std::shared_ptr<plat::Image>& image) {
    if (layer.contents() != image) layer.setContents(image);
}

inline void setOpacity(plat::Layer& layer, double opacity) {
    if (layer.opacity() != opacity) layer.setOpacity(opacity);
}

inline void setHidden(plat::Layer& layer, bool hidden) {
    if (layer.isHidden() != hidden) layer.setHidden(hidden);
}

/// Takes from a draw object's attach layer what its animations put there.
inline void resetAttachLayer(plat::Layer& layer) {
    layer.setFilters({});
    layer.setBackgroundFilters({});
    layer.setCompositingFilter(std::nullopt);
    layer.removeAllAnimations();
}

}  // namespace layerchange
