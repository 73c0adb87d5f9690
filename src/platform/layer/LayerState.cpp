/*
 * Gives access to a layer's state by key path, so that code holding only a string and a value can
 * read or change a property. Reading and writing each walk a list of fixed paths, then try filter
 * parameters, then the extra keys, so a fixed path hides an extra key of the same name. The two
 * lists must be kept in step, or a property could be read but not set.
 */
#include "platform/layer/LayerState.h"

#include <algorithm>

namespace plat {

namespace {

// Copies the value only when it holds exactly the field's type; nothing is converted, and on a
// mismatch the field stays as it was.
template <class T>
bool assign(T& field, const LayerValue& value) {
    const T* v = std::get_if<T>(&value);
    if (!v) return false;
    field = *v;
    return true;
}

/// Splits "filters.NAME.PARAM" into the list, the filter and the parameter.
struct FilterPath {
    // Views into the key path given to splitFilterPath, valid only as long as its text.
    std::string_view list, name, parameter;
};
std::optional<FilterPath> splitFilterPath(std::string_view keyPath) {
    const auto first = keyPath.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const auto list = keyPath.substr(0, first);
    if (list != "filters" && list != "backgroundFilters") return std::nullopt;
    const auto rest = keyPath.substr(first + 1);
    // Only the first two dots divide: "filters.tone.a.b" names filter "tone" and parameter "a.b",
    // while "filters.tone" is no filter path.
    const auto second = rest.find('.');
    if (second == std::string_view::npos) return std::nullopt;
    return FilterPath{list, rest.substr(0, second), rest.substr(second + 1)};
}

// A template so that a const state gives a const filter and a mutable one a filter to write to. Of
// filters with the same name the first is found; the pointer holds until the list changes.
template <class State>
auto* findFilter(State& state, const FilterPath& path) {
    auto& list = path.list == "filters" ? state.filters : state.backgroundFilters;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Filter& f) { return f.name == path.name; });
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

std::optional<LayerValue> stateValue(const LayerState& s, std::string_view k) {
    if (k == "bounds") return s.bounds;
    if (k == "bounds.size") return s.bounds.size;
    if (k == "bounds.origin") return s.bounds.origin;
    if (k == "position") return s.position;
    if (k == "position.x") return s.position.x;
    if (k == "position.y") return s.position.y;
    if (k == "anchorPoint") return s.anchorPoint;
    if (k == "zPosition") return s.zPosition;
    if (k == "transform") return s.transform;
    // Computed from the matrix and never negative: a scale set to -2 reads back as 2.
    if (k == "transform.scale") return s.transform.scaleFactor();
    if (k == "hidden") return s.hidden;
    if (k == "opacity") return s.opacity;
    if (k == "backgroundColor") return s.backgroundColor;
    if (k == "borderColor") return s.borderColor;
    if (k == "borderWidth") return s.borderWidth;
    if (k == "cornerRadius") return s.cornerRadius;
    if (k == "contentsRect") return s.contentsRect;
    if (k == "contents") return s.contents;
    if (const auto path = splitFilterPath(k)) {
        const Filter* filter = findFilter(s, *path);
        if (!filter) return std::nullopt;
        const auto it = filter->parameters.find(std::string(path->parameter));
        if (it == filter->parameters.end()) return std::nullopt;
        return it->second;
    }
    if (const auto it = s.extra.find(k); it != s.extra.end()) return it->second;
    return std::nullopt;
}

bool setStateValue(LayerState& s, std::string_view k, const LayerValue& v) {
    if (k == "bounds") return assign(s.bounds, v);
    if (k == "bounds.size") return assign(s.bounds.size, v);
    if (k == "bounds.origin") return assign(s.bounds.origin, v);
    if (k == "position") return assign(s.position, v);
    if (k == "position.x") return assign(s.position.x, v);
    if (k == "position.y") return assign(s.position.y, v);
    if (k == "anchorPoint") return assign(s.anchorPoint, v);
    if (k == "zPosition") return assign(s.zPosition, v);
    if (k == "transform") return assign(s.transform, v);
    if (k == "transform.scale") {
        double scale;
        if (!assign(scale, v)) return false;
        // Replaces the whole transform, so any rotation or translation it held is lost.
        s.transform = Transform::scale(scale);
        return true;
    }
    if (k == "hidden") return assign(s.hidden, v);
    if (k == "opacity") return assign(s.opacity, v);
    if (k == "backgroundColor") return assign(s.backgroundColor, v);
    if (k == "borderColor") return assign(s.borderColor, v);
    if (k == "borderWidth") return assign(s.borderWidth, v);
    if (k == "cornerRadius") return assign(s.cornerRadius, v);
    if (k == "contentsRect") return assign(s.contentsRect, v);
    if (k == "contents") return assign(s.contents, v);
    if (const auto path = splitFilterPath(k)) {
        Filter* filter = findFilter(s, *path);
        if (!filter) return false;
        // The filter must already be in the list, but a parameter it lacks is added.
        filter->parameters[std::string(path->parameter)] = v;
        return true;
    }
    // The key must exist and keep its kind: a number cannot replace a colour, and an unknown key
    // is refused rather than created.
    if (const auto it = s.extra.find(k); it != s.extra.end() && it->second.index() == v.index()) {
        it->second = v;
        return true;
    }
    return false;
}

}  // namespace plat
