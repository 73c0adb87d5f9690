#pragma once

#include "platform/layer/Filter.h"
#include "platform/layer/LayerValue.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

/// The animatable properties of a layer: the model holds one, and the
/// presentation is a copy with the running animations applied.
struct LayerState {
    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    double zPosition = 0;
    Transform transform;
    bool hidden = false;
    double opacity = 1;
    Color backgroundColor;
    Color borderColor = Color::black();
    double borderWidth = 0;
    double cornerRadius = 0;
    Rect contentsRect{0, 0, 1, 1};
    LayerContents contents;
    std::vector<Filter> filters;
    std::vector<Filter> backgroundFilters;
    /// Animatable properties that a kind of layer adds (a shape's fill
    /// colour…), under their key paths; only keys defined here can be set.
    std::map<std::string, LayerValue, std::less<>> extra;

    /// The frame in the superlayer: bounds placed by position and anchor,
    /// ignoring the transform.
    Rect frame() const {
        return {position.x - anchorPoint.x * bounds.width(), position.y - anchorPoint.y * bounds.height(),
                bounds.width(), bounds.height()};
    }
};

/// Key paths such as "position", "bounds.size"… "transform.scale" and
/// "filters.NAME.PARAM", and the keys of `extra`. Unknown paths, and values of the wrong kind, give
/// nothing and change nothing.
std::optional<LayerValue> stateValue(const LayerState& state, std::string_view keyPath);
bool setStateValue(LayerState& state, std::string_view keyPath, const LayerValue& value);

}  // namespace plat
