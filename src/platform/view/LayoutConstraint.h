#pragma once

#include <memory>

namespace plat {

class View;

/// Edges, centres and sizes a view can be tied by. Left and right are also
/// the leading and trailing edges; top and bottom are as seen on screen,
/// whichever way the superview counts y.
enum class LayoutAttribute { Left, Right, Top, Bottom, CenterX, CenterY, Width, Height };
enum class LayoutRelation { Equal, LessThanOrEqual };

/// attribute (= or ≤) multiplier × item's attribute + constant. The item is
/// the view's superview (its bounds) or a sibling (its frame); without one
/// the constant stands alone. Offsets count right and down.
struct LayoutConstraint {
    LayoutAttribute attribute;
    LayoutRelation relation = LayoutRelation::Equal;
    std::weak_ptr<View> item;
    LayoutAttribute itemAttribute = LayoutAttribute::Left;
    double multiplier = 1;
    double constant = 0;
    bool hasItem = false;

    static LayoutConstraint equal(LayoutAttribute attribute, const std::shared_ptr<View>& item,
                                  LayoutAttribute itemAttribute, double constant = 0, double multiplier = 1) {
        return {attribute, LayoutRelation::Equal, item, itemAttribute, multiplier, constant, true};
    }
    static LayoutConstraint atMost(LayoutAttribute attribute, const std::shared_ptr<View>& item,
                                   LayoutAttribute itemAttribute, double constant = 0, double multiplier = 1) {
        return {attribute, LayoutRelation::LessThanOrEqual, item, itemAttribute, multiplier, constant, true};
    }
    /// A size or position given by the constant alone.
    static LayoutConstraint fixed(LayoutAttribute attribute, double constant) {
        return {attribute, LayoutRelation::Equal, {}, attribute, 1, constant, false};
    }
};

/// Moves and sizes the subviews of `superview` that have constraints, in
/// the order of the subviews; a sibling that a constraint names is placed
/// first. Per axis: sizes first, then edges and centres (two of them give
/// the size when no size is set), then the ≤ limits, keeping the first
/// edge or centre named.
void resolveLayoutConstraints(View& superview);

}  // namespace plat
