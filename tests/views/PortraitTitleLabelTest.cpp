/*
 * Places title labels on a shown page and calls their mouse handlers directly, then reads the
 * hover flag, the text colour and the hover tip. The tip is a separate text field that appears in
 * the label's tipHost after a wait on the manual clock, so a test hovers first, advances the clock
 * and only then looks at it. The tip's place depends on the pointer and the room around it, which
 * is why hoverAt sets the pointer as well as sending the event.
 */
#include "PortraitPageFixture.h"

#include "platform/graphics/Image.h"
#include "platform/view/Event.h"
#include "platform/view/Pointer.h"
#include "platform/view/ViewRenderer.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/SingerTextField.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using plat::Color;
using plat::Rect;

class PortraitTitleLabelTest : public test::PortraitPageTest {
protected:
    void SetUp() override {
        // The base set-up comes first because shownPage needs the window and the registered
        // classes it makes.
        PortraitPageTest::SetUp();
        controller = shownPage();
    }

    /// A label on the page at `frame`, showing `text`.
    std::shared_ptr<PortraitTitleLabel> label(const Rect& frame, const std::string& text) const {
        auto made = PortraitTitleLabel::create(frame);
        made->setStringValue(text);
        // The tip is added to this view and not to the label, so it can reach beyond the label's
        // bounds.
        made->tipHost = controller->view();
        controller->view()->addSubview(made);
        return made;
    }
    static plat::Event at(const plat::Point& inWindow) {
        plat::Event event;
        event.locationInWindow = inWindow;
        return event;
    }
    /// Hover with the pointer at `pointer` (window points), until the tip shows.
    static void hoverAt(PortraitTitleLabel& title, const plat::Point& pointer) {
        // This only begins the wait; the caller has to advance the clock by 0.7 s before the tip
        // shows.
        plat::setPointerLocation(pointer);
        title.mouseEntered(at(pointer));
    }

    std::shared_ptr<PortraitViewController> controller;
};

TEST_F(PortraitTitleLabelTest, HoverLightsTheLabelUnlessDisabledAndANewTextEndsIt) {
    const auto title = label({100, 100, 200, 24}, "Song");
    EXPECT_EQ(title->textColor(), Color::white());
    title->mouseEntered(at({110, 110}));
    EXPECT_EQ(title->textColor(), Color::white()) << "the normal colour without a hover colour";
    title->mouseExited(at({0, 0}));
    title->hoverTextColor = Color(0.3, 0.9, 1, 1);
    title->mouseEntered(at({110, 110}));
    EXPECT_TRUE(title->hover());
    EXPECT_EQ(title->textColor(), Color(0.3, 0.9, 1, 1));
    title->setStringValue("Other");
    EXPECT_FALSE(title->hover());
    EXPECT_EQ(title->textColor(), Color::white());
    // A move alone sets the hover by comparing the point with the bounds, with no enter event
    // needed. The label spans x from 100 to 300, so 150 lights it and 350 ends it.
    title->mouseMoved(at({150, 110}));
    EXPECT_TRUE(title->hover());
    title->mouseMoved(at({350, 110}));
    EXPECT_FALSE(title->hover()) << "moving out of the bounds";

    title->setEnabled(false);
    // Both handlers are tried because either can start a hover on an enabled label.
    for (const auto& event : {at({110, 110}), at({150, 112})}) {
        title->mouseEntered(event);
        title->mouseMoved(event);
        EXPECT_FALSE(title->hover());
        EXPECT_EQ(title->textColor(), Color::white());
    }
}

TEST_F(PortraitTitleLabelTest, TheTipShowsAfterSevenTenthsOfASecondBelowThePointer) {
    const auto title = label({100, 300, 200, 24}, "A long enough title");
    hoverAt(*title, {120, 310});
    // Stops just short of the limit, then the next 0.1 s reaches it, so a tip that came early
    // would be caught.
    advance(0.6);
    const auto& tip = title->getHoverTipsTextField();
    EXPECT_TRUE(tip->isHidden());
    advance(0.1);
    ASSERT_FALSE(tip->isHidden());
    EXPECT_EQ(tip->superview(), controller->view());
    EXPECT_EQ(tip->stringValue(), " A long enough title ");
    // The box starts at the pointer's x and 40 points under it: 310 - 40 = 270. Its text gets a
    // space at either end.
    EXPECT_EQ(tip->frame().origin, (plat::Point{120, 270}));
    EXPECT_EQ(tip->backgroundColor(), Color::grey(239.0 / 255.0, 1));
    EXPECT_EQ(tip->textColor(), Color::grey(0.2, 0.9));

    title->mouseExited(at({0, 0}));
    EXPECT_TRUE(tip->isHidden());
}

/// The pixel at column x, row y of a rendered view, as 0xAARRGGBB.
std::uint32_t pixel(plat::Image& image, int x, int y) {
    std::uint32_t value = 0;
    // Copies the four bytes instead of casting the pointer, which avoids alignment trouble; rows
    // are stride bytes apart.
    std::memcpy(&value, image.data() + y * image.stride() + x * 4, 4);
    return value;
}

TEST_F(PortraitTitleLabelTest, TheLabelAndItsTipDrawNoFrame) {
    const auto title = label({100, 300, 200, 24}, "Title");
    hoverAt(*title, {120, 310});
    advance(0.7);
    const auto& tip = title->getHoverTipsTextField();
    ASSERT_FALSE(tip->isHidden());
    // At scale 1 a point is a pixel, so the label's outer columns are 0 and 199.
    plat::Image label = plat::renderView(*title, 1);
    plat::Image box = plat::renderView(*tip, 1);
    // Taken near the edge in the middle column as the plain background; a frame line down the left
    // side would differ from it.
    const std::uint32_t fill = pixel(box, box.pixelWidth() / 2, 1);
    // Down both sides, where a frame line would run and no glyph reaches.
    for (int y = 0; y < 24; ++y) {
        // Zero is fully transparent: the label paints nothing at its sides.
        EXPECT_EQ(pixel(label, 0, y), 0u) << "row " << y;
        EXPECT_EQ(pixel(label, 199, y), 0u) << "row " << y;
    }
    for (int y = 0; y < box.pixelHeight(); ++y) {
        EXPECT_EQ(pixel(box, 0, y), fill) << "row " << y;
    }
}

TEST_F(PortraitTitleLabelTest, NoTipWhenTheHoverEndsFirst) {
    const auto title = label({100, 300, 200, 24}, "Title");
    hoverAt(*title, {120, 310});
    advance(0.3);
    title->mouseExited(at({0, 0}));
    // In all 0.8 s after the hover began, so a wait that was not cancelled would have shown the
    // tip by now.
    advance(0.5);
    EXPECT_TRUE(title->getHoverTipsTextField()->isHidden());
}

TEST_F(PortraitTitleLabelTest, TipPlacementByRoomAroundThePointer) {
    struct Case {
        const char* text;
        plat::Point pointer;
        const char* shown;
        bool leftOfPointer;
    };
    const std::string longText(120, 'W');
    // A null shown skips the text check. The flag tells which edge of the box meets the pointer:
    // the right edge when true, the left when false. In the last row 725 - 40 = 685 would put the
    // box above the limit of 670, so it has to be pushed down.
    const Case cases[] = {
        {"Hi", {500, 300}, "Hi", true},
        {longText.c_str(), {800, 300}, nullptr, false},
        {"Edge", {995, 300}, "Edge", true},
        {"Near the top", {500, 725}, " Near the top ", false},
    };
    for (const auto& c : cases) {
        const auto title = label({0, 0, 1000, 690}, c.text);
        hoverAt(*title, c.pointer);
        advance(0.7);
        const auto& tip = title->getHoverTipsTextField();
        ASSERT_FALSE(tip->isHidden()) << c.text;
        const Rect box = tip->frame();
        if (c.shown) {
            EXPECT_EQ(tip->stringValue(), c.shown);
        }
        if (c.leftOfPointer) {
            EXPECT_EQ(box.maxX(), c.pointer.x) << c.text;
        } else {
            EXPECT_EQ(box.minX(), c.pointer.x) << c.text;
        }
        EXPECT_LE(box.maxY(), 690 - 20 + 1e-9) << c.text << " stays below the page's top";
        // The tip hangs on the page, so removing the label would leave it there for the next
        // round.
        title->removeFromSuperview();
        tip->removeFromSuperview();
    }
    // The long title wraps in a box that ends 20 points before the edge.
    const auto wide = label({0, 0, 1000, 690}, longText);
    hoverAt(*wide, {800, 300});
    advance(0.7);
    const Rect box = wide->getHoverTipsTextField()->frame();
    // From the pointer at 800 to 980 leaves 180 points, too few for 120 letters on one line, so
    // the box must grow in height.
    EXPECT_EQ(box.maxX(), 1000 - 20);
    EXPECT_GT(box.height(), 24) << "more than one line";
}

TEST_F(PortraitTitleLabelTest, AClickHidesTheTipRunsTheBlockAndEndsTheHoverLater) {
    const auto title = label({100, 300, 200, 24}, "Album");
    int clicks = 0;
    bool tipHiddenAtClick = false;
    title->clickedBlock = [&](PortraitTitleLabel& clicked) {
        ++clicks;
        // Read inside the block, because a check after the click could not tell whether the tip
        // was hidden before or after the block ran.
        tipHiddenAtClick = clicked.getHoverTipsTextField()->isHidden();
    };
    hoverAt(*title, {120, 310});
    advance(0.7);
    ASSERT_FALSE(title->getHoverTipsTextField()->isHidden());
    title->mouseDown(at({120, 310}));
    EXPECT_EQ(clicks, 0) << "a press does nothing";
    // The label ends at x = 300, so a release at 400 cancels the click.
    title->mouseUp(at({400, 310}));
    EXPECT_EQ(clicks, 0) << "released outside";
    title->mouseUp(at({120, 310}));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(tipHiddenAtClick);
    // The click leaves the hover on for a while; 1.5 s later it has ended without any exit event.
    EXPECT_TRUE(title->hover());
    advance(1.5);
    EXPECT_FALSE(title->hover());
}

TEST_F(PortraitTitleLabelTest, TheSingerLineShowsItsPrefixAndTipsTheWholeText) {
    auto singer = SingerTextField::create({100, 300, 200, 24});
    singer->tipHost = controller->view();
    controller->view()->addSubview(singer);
    singer->setStringValue("A");
    EXPECT_EQ(singer->stringValue(), "歌手 : A");
    hoverAt(*singer, {120, 310});
    advance(0.7);
    // The tip is built from the prefixed text that the label shows, not from the bare name it was
    // given.
    EXPECT_EQ(singer->getHoverTipsTextField()->stringValue(), " 歌手 : A ");
}

}  // namespace
