/*
 * Checks the geometry and the tree of views without a window: converting points, autoresizing, hit
 * testing, sibling order and observing changes. The tests build small trees, mostly through make,
 * and compare them with numbers worked out from the frames. Coordinates run up from the bottom
 * left unless a view says it is flipped, and then they run down from its top. With no window, a
 * null target in a conversion comes out as the coordinates of the root, whose origin is zero.
 */
#include "platform/view/View.h"

#include <gtest/gtest.h>

namespace {

using plat::Point;
using plat::Rect;
using plat::Size;
using plat::View;

class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

/// Lets presses through to whatever lies behind it.
class ClickThroughView : public View {
public:
    using View::View;
    std::shared_ptr<View> hitTest(const Point&) override { return nullptr; }
};

std::shared_ptr<View> make(const Rect& frame) { return std::make_shared<View>(frame); }

TEST(ViewGeometry, ConvertsThroughFlippedViewsAndScrolledBounds) {
    auto root = make({0, 0, 400, 300});
    auto flipped = std::make_shared<FlippedView>(Rect{10, 20, 200, 100});
    auto insideFlipped = make({5, 10, 50, 40});
    // A clip view scrolled down by 30 in a flipped document.
    auto clip = std::make_shared<FlippedView>(Rect{100, 0, 80, 60});
    auto document = std::make_shared<FlippedView>(Rect{0, 0, 80, 500});
    root->addSubview(flipped);
    flipped->addSubview(insideFlipped);
    root->addSubview(clip);
    clip->addSubview(document);
    // Document y 30 now lies at the clip's top edge, and y 90 at its bottom, 60 further down.
    clip->setBoundsOrigin({0, 30});

    struct Case {
        const View* from;
        Point point;
        Point inWindow;
    };
    // The flipped view's top is at 20 + 100 = 120. The view inside it ends 10 + 40 = 50 below
    // that, so its own origin is at 120 - 50 = 70, and at x 10 + 5 = 15.
    const Case cases[] = {
        {flipped.get(), {0, 0}, {10, 120}},  // flipped top-left is the frame's top
        {flipped.get(), {0, 100}, {10, 20}},
        {insideFlipped.get(), {0, 0}, {15, 70}},  // unflipped inside flipped: bottom 50 below the top
        {insideFlipped.get(), {50, 40}, {65, 110}},
        {document.get(), {0, 30}, {100, 60}},  // the scrolled-to point shows at the clip's top
        {document.get(), {10, 90}, {110, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.from->convertPointToView(c.point, nullptr), c.inWindow) << c.point.x << "," << c.point.y;
        // The way back must give the starting point again, so both directions are held to the same
        // numbers.
        EXPECT_EQ(c.from->convertPointFromView(c.inWindow, nullptr), c.point);
    }
    // The point is (15, 70) in the root. That is 85 left of the clip and 10 above its top at 60,
    // so y is -10 in the clip's frame and 20 once the scroll of 30 is added.
    EXPECT_EQ(insideFlipped->convertPointToView({0, 0}, document.get()), (Point{-85, 20}));
    EXPECT_EQ(insideFlipped->convertRectToView({0, 0, 50, 40}, root.get()), (Rect{15, 70, 50, 40}));
}

TEST(ViewGeometry, AutoresizingSharesTheChangeAmongFlexibleParts) {
    struct Case {
        unsigned mask;
        Rect expected;
    };
    // Child at (10, 20, 100, 50) in 200 x 100, superview grows to 300 x 150.
    const Case cases[] = {
        {plat::kViewNotSizable, {10, 20, 100, 50}},
        {plat::kViewWidthSizable | plat::kViewHeightSizable, {10, 20, 200, 100}},
        {plat::kViewMinXMargin, {110, 20, 100, 50}},
        {plat::kViewMaxXMargin | plat::kViewMinYMargin, {10, 70, 100, 50}},
        // Margin 10 and width 100 share 100 by 1 : 10.
        {plat::kViewMinXMargin | plat::kViewWidthSizable, {10 + 100.0 / 11, 20, 100 + 1000.0 / 11, 50}},
        {plat::kViewMinXMargin | plat::kViewMaxXMargin, {10 + 100.0 / 10 * 1, 20, 100, 50}},
    };
    // A fresh pair for each mask, as a resize works from the child's current frame. The width
    // grows by 100 and the height by 50: a lone flexible part takes all of it, as when the left
    // margin goes from 10 to 110. Margins of 10 and 90 share 100 as 10 and 90, so x becomes 20.
    for (const auto& c : cases) {
        auto parent = make({0, 0, 200, 100});
        auto child = make({10, 20, 100, 50});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrameSize({300, 150});
        const Rect f = child->frame();
        // Shares in elevenths have no exact binary value, hence the tolerance.
        EXPECT_NEAR(f.minX(), c.expected.minX(), 1e-9) << c.mask;
        EXPECT_NEAR(f.minY(), c.expected.minY(), 1e-9) << c.mask;
        EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.mask;
        EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.mask;
    }
}

TEST(ViewGeometry, AutoresizingFlexibleZeroPartsShareEvenly) {
    auto parent = make({0, 0, 100, 100});
    auto child = make({0, 0, 100, 100});
    child->setAutoresizingMask(plat::kViewMinXMargin | plat::kViewMaxXMargin);
    parent->addSubview(child);
    // Both margins are zero and give no ratio to share by, so the 40 points split into 20 and 20.
    parent->setFrameSize({140, 100});
    EXPECT_EQ(child->frame(), (Rect{20, 0, 100, 100}));
    // With autoresizing off, shrinking the parent back leaves the child at x 20.
    parent->setAutoresizesSubviews(false);
    parent->setFrameSize({100, 100});
    EXPECT_EQ(child->frame(), (Rect{20, 0, 100, 100}));
}

TEST(ViewGeometry, HitTestSkipsHiddenViewsAndLetsClickThroughViewsPass) {
    auto root = make({0, 0, 100, 100});
    auto back = make({0, 0, 100, 100});
    auto front = make({0, 0, 50, 50});
    auto through = std::make_shared<ClickThroughView>(Rect{0, 0, 100, 100});
    // This view is never reached: the hitTest of its parent returns null without asking subviews.
    auto inner = make({10, 10, 10, 10});
    root->addSubview(back);
    back->addSubview(front);
    // Added last, so it lies in front of back and is asked first.
    root->addSubview(through);
    through->addSubview(inner);

    EXPECT_EQ(root->hitTest({20, 20}), front);  // through the click-through view and its subview's miss
    EXPECT_EQ(root->hitTest({70, 70}), back);
    EXPECT_EQ(root->hitTest({200, 5}), nullptr);
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({20, 20}), back);
    // Hiding back takes front out along with it, which leaves the root itself as the hit.
    back->setHidden(true);
    EXPECT_EQ(root->hitTest({20, 20}), root);
}

TEST(ViewGeometry, SubviewsInsertBelowAndAboveSiblingsAndMoveBetweenParents) {
    auto root = make({});
    auto a = make({});
    auto b = make({});
    auto c = make({});
    root->addSubview(a);
    // The list runs from back to front: b goes before a, then c right after b, which gives b, c,
    // a.
    root->addSubview(b, View::Ordering::Below, a.get());
    root->addSubview(c, View::Ordering::Above, b.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b, c, a}));

    auto other = make({});
    // A view has one superview, so adding it here also takes it out of root.
    other->addSubview(c);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b, a}));
    EXPECT_EQ(c->superview(), other);
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_TRUE(other->subviews().empty());
    // A view inside itself would make a cycle in the tree.
    root->addSubview(root);  // refused
    EXPECT_EQ(root->subviews().size(), 2u);
}

TEST(ViewGeometry, FrameAndHiddenAreObservableWithInitialValue) {
    auto parent = make({0, 0, 10, 10});
    auto view = make({1, 2, 3, 4});
    parent->addSubview(view);
    std::vector<Rect> frames;
    std::vector<bool> hidden;
    auto frameSub = view->observeFrame(plat::Observable<Rect>::kInitial | plat::Observable<Rect>::kNew,
                                       [&](const Rect& r) { frames.push_back(r); });
    // Without kInitial the starting value false is not reported. The second setHidden(true)
    // changes nothing and is not reported either, so one entry remains.
    auto hiddenSub = view->observeHidden(plat::Observable<bool>::kNew, [&](const bool& h) { hidden.push_back(h); });
    view->setFrameOrigin({5, 6});
    view->setHidden(true);
    view->setHidden(true);
    EXPECT_EQ(frames, (std::vector<Rect>{{1, 2, 3, 4}, {5, 6, 3, 4}}));
    EXPECT_EQ(hidden, std::vector<bool>{true});

    view->setHidden(false);
    // Hiding the parent leaves the child's own flag alone; the ancestor query is what sees it.
    parent->setHidden(true);
    EXPECT_FALSE(view->isHidden());
    EXPECT_TRUE(view->isHiddenOrHasHiddenAncestor());
}

}  // namespace
