#pragma once

#include "platform/geometry/Geometry.h"

#include <cairo.h>

#include <variant>
#include <vector>

namespace plat {

/// A drawing path in user-space points. Angles are in radians, measured
/// from the positive x axis towards the positive y axis; `clockwise` means
/// clockwise on screen in an unflipped (y up) space.
class Path {
public:
    static Path rect(const Rect& rect);
    /// Corners are quarter ellipses of the given radii, clamped to half the sides.
    static Path roundedRect(const Rect& rect, double xRadius, double yRadius);
    /// The ellipse inscribed in `rect`.
    static Path oval(const Rect& rect);

    void moveTo(Point point);
    void lineTo(Point point);
    /// Draws a line to the arc's start when the path has a current point.
    void arc(Point centre, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void append(const Path& other);
    /// Empties the path and keeps its room, for a path built again each frame.
    void clear() { elements_.clear(); }

    bool isEmpty() const { return elements_.empty(); }
    /// Inside by the non-zero winding rule.
    bool contains(Point point) const;
    /// Replaces the context's current path with this one.
    void addTo(cairo_t* cr) const;

private:
    struct Move {
        Point to;
    };
    struct Line {
        Point to;
    };
    struct Arc {
        Point centre;
        double xRadius;
        double yRadius;
        double start;
        double end;
        bool clockwise;
    };
    struct Close {};
    using Element = std::variant<Move, Line, Arc, Close>;

    std::vector<Element> elements_;
};

}  // namespace plat
