/*
 * Records path elements as plain values and replays them into a Cairo context on request. The
 * shape builders and the append calls only fill the element list; no Cairo work happens until
 * addTo visits the elements in order. The hit test replays the same list into a throwaway context,
 * so it answers for the same geometry that drawing uses.
 */
#include "platform/graphics/Path.h"

#include "platform/graphics/CairoSurface.h"

#include <algorithm>
#include <numbers>

namespace plat {
namespace {

// Joins the call operators of several lambdas into one overload set for std::visit. An element
// type that no lambda accepts fails to compile, so a new one can't be forgotten in addTo.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr double kPi = std::numbers::pi;

}  // namespace

Path Path::rect(const Rect& r) {
    Path path;
    path.moveTo({r.minX(), r.minY()});
    path.lineTo({r.maxX(), r.minY()});
    path.lineTo({r.maxX(), r.maxY()});
    path.lineTo({r.minX(), r.maxY()});
    path.close();
    return path;
}

Path Path::roundedRect(const Rect& r, double xRadius, double yRadius) {
    // A radius stops at half the side: with a width of 10, an xRadius of 8 becomes 5 and the two
    // corners meet in the middle.
    const double rx = std::clamp(xRadius, 0.0, r.width() / 2);
    const double ry = std::clamp(yRadius, 0.0, r.height() / 2);
    if (rx <= 0 || ry <= 0) return rect(r);
    Path path;
    path.moveTo({r.minX() + rx, r.minY()});
    // Each quarter turn starts where the next straight side ends. No lines are recorded for the
    // sides, because Cairo joins the current point to the start of an arc by itself.
    path.elements_.push_back(Arc{{r.maxX() - rx, r.minY() + ry}, rx, ry, -kPi / 2, 0, false});
    path.elements_.push_back(Arc{{r.maxX() - rx, r.maxY() - ry}, rx, ry, 0, kPi / 2, false});
    path.elements_.push_back(Arc{{r.minX() + rx, r.maxY() - ry}, rx, ry, kPi / 2, kPi, false});
    path.elements_.push_back(Arc{{r.minX() + rx, r.minY() + ry}, rx, ry, kPi, 3 * kPi / 2, false});
    path.close();
    return path;
}

Path Path::oval(const Rect& r) {
    Path path;
    if (r.isEmpty()) return path;
    // This is the point at angle 0, where the full turn begins, so no stray line leads into the
    // ellipse.
    path.moveTo({r.maxX(), r.midY()});
    path.elements_.push_back(Arc{{r.midX(), r.midY()}, r.width() / 2, r.height() / 2, 0, 2 * kPi, false});
    path.close();
    return path;
}

void Path::moveTo(Point point) { elements_.push_back(Move{point}); }
void Path::lineTo(Point point) { elements_.push_back(Line{point}); }
void Path::close() { elements_.push_back(Close{}); }
void Path::append(const Path& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

void Path::arc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
    elements_.push_back(Arc{centre, radius, radius, startAngle, endAngle, clockwise});
}

void Path::addTo(cairo_t* cr) const {
    cairo_new_path(cr);
    for (const auto& element : elements_) {
        std::visit(Overloaded{
                       [cr](const Move& m) { cairo_move_to(cr, m.to.x, m.to.y); },
                       [cr](const Line& l) { cairo_line_to(cr, l.to.x, l.to.y); },
                       [cr](const Arc& a) {
                           // A zero scale would leave a matrix that can't be inverted, which puts
                           // the whole context into an error state.
                           if (a.xRadius <= 0 || a.yRadius <= 0) return;
                           cairo_matrix_t saved;
                           cairo_get_matrix(cr, &saved);
                           // A unit circle drawn through this translation and scale becomes the
                           // ellipse.
                           cairo_translate(cr, a.centre.x, a.centre.y);
                           cairo_scale(cr, a.xRadius, a.yRadius);
                           // Cairo's positive direction runs from +x to +y,
                           // which is anticlockwise when y is up.
                           if (a.clockwise) {
                               // Cairo lowers the end angle by full turns until it is below the
                               // start: from 0 to π/2 this way covers three quarters of a circle.
                               cairo_arc_negative(cr, 0, 0, 1, a.start, a.end);
                           } else {
                               cairo_arc(cr, 0, 0, 1, a.start, a.end);
                           }
                           // Points already added keep their place when the matrix changes, so
                           // restoring it affects only the elements that follow.
                           cairo_set_matrix(cr, &saved);
                       },
                       [cr](const Close&) { cairo_close_path(cr); },
                   },
                   element);
    }
}

bool Path::contains(Point point) const {
    // One pixel is enough, since Cairo's fill test looks at the geometry and ignores the surface's
    // size and clip.
    const CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    const Cairo cr(cairo_create(surface.get()));
    addTo(cr.get());
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    return cairo_in_fill(cr.get(), point.x, point.y);
}

}  // namespace plat
