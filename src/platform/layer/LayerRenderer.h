#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/layer/LayerState.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace plat {

class Image;
class Layer;

/// Draws `layer` as presented by `state` in its own coordinates (y up,
/// bounds origin at the lower left): background and contents, its own
/// drawing, its sublayers by z position, then the border; with the corner
/// radius, masks to bounds, the mask and opacity as a group. `drawOwn`, when
/// given, replaces the layer's own drawing and `drawAbove` runs after the
/// sublayers (a view's drawing and its subviews).
void renderLayerContent(cairo_t* cr, Layer& layer, const LayerState& state, const std::function<void()>& drawOwn = {},
                        const std::function<void()>& drawAbove = {});

/// Draws `layer` in its superlayer's coordinates: placed by position,
/// anchor and transform. Hidden layers draw nothing.
void renderLayerInSuperlayer(cairo_t* cr, Layer& layer);

/// Where a layer's picture was drawn: the box of device pixels it may
/// touch, in the device space of the drawing's target.
struct DrawnPicture {
    std::uint64_t layerSerial;
    Rect box;
};

/// While it lives, every picture of a layer drawn on this thread is noted
/// in `into` (emptied first), drawn or clipped away: a window that repaints
/// no more than a swapped picture learns so where that picture shows,
/// through whatever placed it.
class PictureRecording {
public:
    explicit PictureRecording(std::vector<DrawnPicture>& into);
    ~PictureRecording();
    PictureRecording(const PictureRecording&) = delete;
    PictureRecording& operator=(const PictureRecording&) = delete;

private:
    std::vector<DrawnPicture>* outer_;
};

/// The layer and its sublayers, laid out and displayed first, in a new
/// bitmap of its bounds at `scale`.
Image renderLayer(Layer& layer, double scale);

}  // namespace plat
