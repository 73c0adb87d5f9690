/*
 * Places constrained subviews by working out each axis separately, in coordinates that count down
 * from the superview's top. `Resolver` turns each constraint into a number, placing a named
 * sibling first, and sorts the numbers into two `Axis` records. Each axis then settles its length
 * and start, and the result is converted back and set as the frame. What no constraint decides
 * keeps its value from the current frame.
 */
#include "platform/view/LayoutConstraint.h"

#include "platform/view/View.h"

#include <algorithm>
#include <optional>
#include <set>

namespace plat {

namespace {

using A = LayoutAttribute;

/// A rectangle with y counted down from the superview's top.
struct TopDown {
    double left, top, width, height;
};

TopDown toTopDown(const Rect& r, const View& superview) {
    const Rect b = superview.bounds();
    // In an unflipped superview with bounds from 0 to 100, a frame at y 10 with height 20 has its
    // top at 100 - 30 = 70. `fromTopDown` reverses it: 100 - 70 - 20 = 10.
    const double top = superview.isFlipped() ? r.minY() : b.maxY() - r.maxY() + b.minY();
    return {r.minX(), top, r.width(), r.height()};
}

Rect fromTopDown(const TopDown& t, const View& superview) {
    const Rect b = superview.bounds();
    const double y = superview.isFlipped() ? t.top : b.maxY() - t.top - t.height + b.minY();
    return {t.left, y, t.width, t.height};
}

double layoutAttributeOf(const TopDown& r, A a) {
    switch (a) {
        case A::Left: return r.left;
        case A::Right: return r.left + r.width;
        case A::Top: return r.top;
        case A::Bottom: return r.top + r.height;
        case A::CenterX: return r.left + r.width / 2;
        case A::CenterY: return r.top + r.height / 2;
        case A::Width: return r.width;
        case A::Height: return r.height;
    }
    return 0;
}

bool isHorizontal(A a) { return a == A::Left || a == A::Right || a == A::CenterX || a == A::Width; }

/// One axis: the position constraints' values for its start, centre and end.
struct Axis {
    double start, length;
    std::optional<double> size, first, centre, last;
    // The first position attribute named, which stays put when the length changes.
    std::optional<A> anchor;
    std::optional<double> limit;

    // An explicit size beats one derived from two positions; with start 10 and centre 60 the
    // length is 2 * 50 = 100. With neither, the current length stays. The limit comes after that
    // and the start last, as it depends on the final length.
    void place() {
        if (size) length = *size;
        else if (first && last) length = *last - *first;
        else if (first && centre) length = 2 * (*centre - *first);
        else if (centre && last) length = 2 * (*last - *centre);
        if (limit) length = std::min(length, *limit);
        reanchor();
    }

    void reanchor() {
        // Without a position the start stays, so a limit shortens the view from its far end. With
        // end 200 and a length cut from 150 to 100, the start becomes 100.
        if (!anchor) return;
        // The value is present, because `resolve` records it together with the anchor.
        if (*anchor == A::Left || *anchor == A::Top) start = *first;
        else if (*anchor == A::Right || *anchor == A::Bottom) start = *last - length;
        else start = *centre - length / 2;
    }
};

class Resolver {
public:
    explicit Resolver(View& superview) : superview_(superview) {}

    void resolve(View& view) {
        // Marked as visited before any sibling is resolved, so two views that name each other do
        // not recurse forever: the second reads the first's frame as it stands.
        if (view.layoutConstraints().empty() || !visited_.insert(&view).second) return;
        const TopDown current = toTopDown(view.frame(), superview_);
        Axis x{current.left, current.width, {}, {}, {}, {}, {}, {}};
        Axis y{current.top, current.height, {}, {}, {}, {}, {}, {}};
        for (const LayoutConstraint& c : view.layoutConstraints()) {
            const auto value = valueOf(c, view);
            if (!value) continue;
            Axis& axis = isHorizontal(c.attribute) ? x : y;
            const bool size = c.attribute == A::Width || c.attribute == A::Height;
            // Of several limits the smallest holds.
            if (c.relation == LayoutRelation::LessThanOrEqual) {
                // Sizes take limits; no caller limits an edge.
                if (size) axis.limit = axis.limit ? std::min(*axis.limit, *value) : *value;
                continue;
            }
            if (size) {
                axis.size = *value;
                continue;
            }
            if (!axis.anchor) axis.anchor = c.attribute;
            if (c.attribute == A::Left || c.attribute == A::Top) axis.first = *value;
            else if (c.attribute == A::Right || c.attribute == A::Bottom) axis.last = *value;
            else axis.centre = *value;
        }
        x.place();
        y.place();
        view.setFrame(fromTopDown({x.start, y.start, x.length, y.length}, superview_));
    }

private:
    std::optional<double> valueOf(const LayoutConstraint& c, View& view) {
        // `hasItem` tells a constraint that never had an item, where the constant is the value,
        // from one whose item is gone, which is ignored.
        if (!c.hasItem) return c.constant;
        const auto item = c.item.lock();
        if (!item) return std::nullopt;
        TopDown rect;
        if (item.get() == &superview_) {
            const Rect b = superview_.bounds();
            rect = {b.minX(), 0, b.width(), b.height()};
        } else if (item->superview().get() == &superview_ && item.get() != &view) {
            // Must come before the frame is read, or the value would come from the sibling's old
            // place.
            resolve(*item);
            rect = toTopDown(item->frame(), superview_);
        } else {
            // The view itself and views elsewhere in the tree give no value, so `resolve` skips
            // the constraint.
            return std::nullopt;
        }
        // Half of a width of 320 with constant -8 gives 152.
        return c.multiplier * layoutAttributeOf(rect, c.itemAttribute) + c.constant;
    }

    View& superview_;
    std::set<const View*> visited_;
};

}  // namespace

void resolveLayoutConstraints(View& superview) {
    // One resolver serves the whole pass, so a sibling placed early for another view is not placed
    // again.
    Resolver resolver(superview);
    // A copy, so changes to the subview list while frames are set do not disturb the loop.
    const auto subviews = superview.subviews();
    for (const auto& sub : subviews) resolver.resolve(*sub);
}

}  // namespace plat
