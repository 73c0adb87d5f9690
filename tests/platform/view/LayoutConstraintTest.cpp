/*
 * Checks that view constraints are resolved into frames when the superview's subtree is laid out.
 * Constraints may name the superview or a sibling, and a named sibling has to be placed before the
 * view that depends on it, whatever the order of subviews. Expected frames are in the superview's
 * coordinates, so results for children of the title are relative to the title and not to the page.
 * Setting constraints replaces the earlier ones, and the tests read frames only after asking for
 * layout.
 */
#include "platform/view/View.h"

#include <gtest/gtest.h>

namespace {

using plat::LayoutAttribute;
using plat::LayoutConstraint;
using plat::Rect;
using plat::View;

// Puts the origin at the top, so that top offsets can be checked against a y axis running down.
class FlippedPage : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

TEST(LayoutConstraints, EdgesCentresAndSizesAgainstTheSuperviewAndSiblings) {
    auto page = std::make_shared<View>(Rect{0, 0, 1000, 600});
    auto lyric = std::make_shared<View>();
    auto title = std::make_shared<View>();
    auto singer = std::make_shared<View>(Rect{0, 0, 300, 10});
    auto album = std::make_shared<View>(Rect{0, 0, 200, 10});
    // The title is listed first but follows the lyric view: siblings named are placed first.
    page->addSubview(title);
    page->addSubview(lyric);
    title->addSubview(singer);
    title->addSubview(album);

    // Offsets count rightwards and downwards even in an unflipped page: −112 puts the bottom edge
    // 112 above the page's bottom. The right edge at 1000 − 40 = 960 less the width of 337 gives x
    // 623.
    lyric->remakeLayoutConstraints(
        {LayoutConstraint::equal(LayoutAttribute::Right, page, LayoutAttribute::Right, -40),
         LayoutConstraint::equal(LayoutAttribute::Bottom, page, LayoutAttribute::Bottom, -112),
         LayoutConstraint::equal(LayoutAttribute::Top, page, LayoutAttribute::Top, 116),
         LayoutConstraint::fixed(LayoutAttribute::Width, 337)});
    title->remakeLayoutConstraints({LayoutConstraint::equal(LayoutAttribute::Top, page, LayoutAttribute::Top, 73),
                                    LayoutConstraint::equal(LayoutAttribute::Left, lyric, LayoutAttribute::Left),
                                    LayoutConstraint::equal(LayoutAttribute::Right, lyric, LayoutAttribute::Right),
                                    LayoutConstraint::fixed(LayoutAttribute::Height, 55)});
    album->remakeLayoutConstraints(
        {LayoutConstraint::atMost(LayoutAttribute::Width, title, LayoutAttribute::Width, 0, 0.5),
         LayoutConstraint::equal(LayoutAttribute::Top, title, LayoutAttribute::Top),
         LayoutConstraint::equal(LayoutAttribute::Right, title, LayoutAttribute::Right),
         LayoutConstraint::fixed(LayoutAttribute::Height, 24)});
    // The singer depends on the album although it was added first, so here too the order of
    // subviews must not decide the order of placement.
    singer->remakeLayoutConstraints(
        {LayoutConstraint::atMost(LayoutAttribute::Width, title, LayoutAttribute::Width, 0, 0.5),
         LayoutConstraint::equal(LayoutAttribute::Top, title, LayoutAttribute::Top),
         LayoutConstraint::equal(LayoutAttribute::Left, title, LayoutAttribute::Left),
         LayoutConstraint::fixed(LayoutAttribute::Height, 24),
         LayoutConstraint::equal(LayoutAttribute::Right, album, LayoutAttribute::Left, -10)});
    page->layoutSubtreeIfNeeded();

    // Unflipped: the lyric view's top 116 below the page's top is y 600 − 116 − 372.
    EXPECT_EQ(lyric->frame(), (Rect{623, 112, 337, 372}));
    // The top edge is 73 below the page's top and the height 55, so y is 600 − 73 − 55 = 472. Both
    // side edges come from the lyric view.
    EXPECT_EQ(title->frame(), (Rect{623, 472, 337, 55}));
    // The right edge at 337 less 168.5 gives x 168.5, and y is 55 − 24 = 31 inside the title.
    EXPECT_EQ(album->frame(), (Rect{168.5, 31, 168.5, 24}));  // 200 wide, limited to half the title
    // The right edge is 10 left of the album, 168.5 − 10 = 158.5. That is under the limit of half
    // the title, so the limit has no effect, and the initial width of 300 is not used.
    EXPECT_EQ(singer->frame(), (Rect{0, 31, 158.5, 24}));     // its edges give the width

    // Remaking replaces: centred now, and a page resize is followed at the next layout.
    lyric->remakeLayoutConstraints(
        {LayoutConstraint::equal(LayoutAttribute::CenterX, page, LayoutAttribute::CenterX),
         LayoutConstraint::equal(LayoutAttribute::Bottom, page, LayoutAttribute::Bottom, -112),
         LayoutConstraint::equal(LayoutAttribute::Top, page, LayoutAttribute::Top, 116),
         LayoutConstraint::fixed(LayoutAttribute::Width, 337)});
    page->setFrameSize({800, 600});
    page->layoutSubtreeIfNeeded();
    // The new centre is 400, and 400 − 337 / 2 = 231.5. Top and bottom keep their distances
    // because the page's height is unchanged.
    EXPECT_EQ(lyric->frame(), (Rect{231.5, 112, 337, 372}));
    // The title's constraints were not touched; it moves because they refer to the lyric view.
    EXPECT_EQ(title->frame(), (Rect{231.5, 472, 337, 55}));
}

TEST(LayoutConstraints, FlippedSuperviewsCountTopEdgesFromTheirOrigin) {
    auto page = std::make_shared<FlippedPage>(Rect{0, 0, 400, 300});
    auto box = std::make_shared<View>();
    page->addSubview(box);
    box->remakeLayoutConstraints(
        {LayoutConstraint::equal(LayoutAttribute::Top, page, LayoutAttribute::Top, 10),
         LayoutConstraint::equal(LayoutAttribute::CenterX, page, LayoutAttribute::CenterX),
         LayoutConstraint::equal(LayoutAttribute::Height, page, LayoutAttribute::Height, 0, 0.5),
         LayoutConstraint::fixed(LayoutAttribute::Width, 100)});
    page->layoutSubtreeIfNeeded();
    // The top offset of 10 is y directly, with no subtraction from the page's height. Centring
    // gives 200 − 50 = 150, and half of 300 gives the height of 150.
    EXPECT_EQ(box->frame(), (Rect{150, 10, 100, 150}));

    // A constraint on a view that is neither the superview nor a sibling is ignored.
    auto stranger = std::make_shared<View>(Rect{0, 0, 5, 5});
    // Replaces all four earlier constraints, so nothing usable is left for the box and it has to
    // keep the frame from the last layout.
    box->remakeLayoutConstraints({LayoutConstraint::equal(LayoutAttribute::Left, stranger, LayoutAttribute::Right)});
    page->layoutSubtreeIfNeeded();
    EXPECT_EQ(box->frame(), (Rect{150, 10, 100, 150}));
}

}  // namespace
