#pragma once

#include "platform/view/Geometry.h"

#include <vector>

typedef struct _cairo cairo_t;

namespace plat {

/// An outline of lines, rectangles and ovals, in the coordinates of whoever
/// draws it.
class Path {
public:
    void moveTo(const Point& point) { elements_.push_back({Kind::Move, {point, {}}}); }
    void lineTo(const Point& point) { elements_.push_back({Kind::Line, {point, {}}}); }
    void closePath() { elements_.push_back({Kind::Close, {}}); }
    void addRect(const Rect& rect) { elements_.push_back({Kind::Rect, rect}); }
    /// The oval inscribed in `rect`.
    void addOval(const Rect& rect) { elements_.push_back({Kind::Oval, rect}); }

    bool isEmpty() const { return elements_.empty(); }
    /// Replaces the current path of `cr` with this one.
    void setOn(cairo_t* cr) const;
    friend bool operator==(const Path&, const Path&) = default;

private:
    enum class Kind { Move, Line, Close, Rect, Oval };
    struct Element {
        Kind kind;
        Rect rect;
        friend bool operator==(const Element&, const Element&) = default;
    };
    std::vector<Element> elements_;
};

}  // namespace plat
