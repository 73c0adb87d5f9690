/*
 * Tests controls that place text themselves: a label that scrolls text too long for it, a field
 * with a title on its left, and two badges. MeasuredControls replaces text measuring and drawing
 * with fixed cells, so widths, scroll distances and pixel positions can be worked out by hand. The
 * scrolling tests move the fixture's clock through pauses and scrolls and read the field's
 * position. The field tests send clicks and keys to two paired fields and watch the focus and the
 * borders. Tests outside that fixture run with the platform's own text and use looser checks where
 * glyph shapes matter.
 */
#include "ControlsFixture.h"
#include "foundation/controls/BadgeTextField.h"
#include "foundation/controls/BadgeView.h"
#include "foundation/controls/LeftViewTextField.h"
#include "foundation/controls/ScrollLabel.h"
#include "foundation/controls/VerCenterTextFieldCell.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextHooks.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/Layer.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/Screen.h"
#include "platform/view/ViewRenderer.h"

#include <cmath>
#include <string>

namespace {

using controls_test::ControlsTest;
using plat::Color;
using plat::EventInjector;
using plat::Rect;

/// Text measures 7 points a byte and 16 high; drawn text shows as two
/// solid cells, its first and its last 7 points, in its colour, so pixels
/// tell where a text stands.
class MeasuredControls : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // Size counts bytes, not characters, so a text outside ASCII measures wider than it has
        // letters.
        plat::setTextHooks({[](const plat::AttributedString& text, const plat::Font&) {
                                return plat::Size{7.0 * static_cast<double>(text.string().size()), 16};
                            },
                            [](plat::GraphicsContext& context, const plat::AttributedString& text, const Rect& rect,
                               const plat::Font&, const Color& color) {
                                // With a width of 0 the last cell would land 7 points left of the
                                // rectangle, so an empty text must draw nothing.
                                if (text.string().empty()) return;
                                const double width = 7.0 * static_cast<double>(text.string().size());
                                context.setFillColor(color);
                                context.fillRect({rect.minX(), rect.minY(), 7, 16});
                                // For a text of one byte both cells fall on the same place.
                                context.fillRect({rect.minX() + width - 7, rect.minY(), 7, 16});
                            }});
    }
    void TearDown() override {
        // The hooks are global. Empty ones take the replacements out again before the next test
        // measures text.
        plat::setTextHooks({});
        ControlsTest::TearDown();
    }
};

// ---- ScrollLabel ----

/// An 84 × 20 label at (10, 10) of a 200 × 40 backdrop; a text of n bytes
/// is 7n + 4 points wide in its field.
class ScrollLabels : public MeasuredControls {
protected:
    void SetUp() override {
        MeasuredControls::SetUp();
        backdrop->addSubview(label);
    }
    void TearDown() override {
        label->setText("");  // the marquee of a long text never ends
        MeasuredControls::TearDown();
    }
    // 0 at rest and negative once the text has moved left.
    double fieldX() const { return label->textField()->frame().minX(); }

    std::shared_ptr<plat::View> backdrop = std::make_shared<plat::View>(Rect{0, 0, 200, 40});
    std::shared_ptr<ScrollLabel> label = std::make_shared<ScrollLabel>(Rect{10, 10, 84, 20});
};

TEST_F(ScrollLabels, ATextThatFitsOrIsExactlyAsWideStartsNoTimer) {
    EXPECT_EQ(label->pointPer(), 30.0);
    EXPECT_EQ(label->delay(), 5u);
    for (const std::string text : {"abc", "abcdefghijklmnopqrstuvwxyz"}) {
        // Exactly the width of the field, 7n + 4: 25 for three letters and 186 for twenty-six.
        // This is the border case in which nothing is left to scroll.
        label->setFrameSize({7.0 * static_cast<double>(text.size()) + 4, 20});
        label->setText(text);
        EXPECT_EQ(label->allWidth(), 0) << text;
        EXPECT_FALSE(label->scrollTimer()) << text;
        EXPECT_EQ(label->textField()->frame(), (Rect{0, 0, label->frame().width(), 16})) << text;
    }
    label->setFrameSize({300, 20});
    label->setText("abc");
    // allWidth is the field's width less the label's, here 25 − 300 = −275. A negative value must
    // count as fitting.
    EXPECT_LT(label->allWidth(), 0);
    // Far longer than the five-second pause, so a scroll wrongly scheduled would have begun by
    // now.
    advance(30);
    EXPECT_EQ(fieldX(), 0);
}

TEST_F(ScrollLabels, SixtyPointsWiderScrollsTwoSecondsEachWayBetweenFiveSecondPauses) {
    label->setText("abcdefghijklmnopqrst");  // 144 wide in an 84-point label
    // 20 × 7 + 4 = 144, less the label's 84. At 30 points a second that makes two seconds each
    // way.
    EXPECT_EQ(label->allWidth(), 60);
    ASSERT_TRUE(label->scrollTimer());
    const struct {
        double at;
        double x;
        // Whether a pause timer exists. It does during a pause and is gone while the text scrolls.
        bool paused;
    } steps[] = {
        {4.9, 0, true},     {5.0, 0, false},    {6.0, -30, false}, {7.0, -60, true}, {11.9, -60, true},
        {12.0, -60, false}, {13.0, -30, false}, {14.0, 0, true},   {19.0, 0, false}, {20.0, -30, false},
    };
    for (const auto& step : steps) {
        // The times are absolute, counted from the start of the test: pause to 5, left to 7, pause
        // to 12, back to 14, pause to 19.
        advanceTo(step.at);
        EXPECT_NEAR(fieldX(), step.x, 1e-6) << step.at;
        EXPECT_EQ(static_cast<bool>(label->scrollTimer()), step.paused) << step.at;
    }
    // Mid-scroll, the label shows its own part of the text only.
    const plat::Image image = plat::renderView(*backdrop, 1);
    test::PixelCheck check(image, "scroll_label_mid_scroll");
    check.expect(10 + 5, 20, 0);                 // the first cell is 30 points out on the left
    check.expect(10 + 140 - 30 - 7 + 2, 20, 0);  // the last cell is still beyond the right edge
    // This column is left of the label, which begins at 10: text scrolled out must not spill onto
    // the backdrop.
    check.expect(5, 20, 0);
}

TEST_F(ScrollLabels, TheTextPixelsMoveAllWidthLeftAfterAPauseAndAScroll) {
    label->setColor({0, 0, 1, 1});
    label->setText("abcdefghijklmnopqrst");
    // The label covers columns 10 to 93, so the expected colour follows from the column itself:
    // text colour within, nothing outside.
    const auto render = [&](const char* name, int firstCell, int lastCell) {
        const plat::Image image = plat::renderView(*backdrop, 1);
        test::PixelCheck check(image, name);
        check.expect(firstCell, 20, firstCell < 10 ? 0 : 0xFF0000FF);
        check.expect(lastCell, 20, lastCell >= 94 ? 0 : 0xFF0000FF);
    };
    // The field's text starts 2 points in: first cell 12..19, last 145..152.
    render("scroll_label_start", 15, 148);
    // The pause ends at 5, and two seconds at 30 points a second then bring the text its full 60
    // points left.
    advanceTo(5);
    advanceTo(7);
    // The first cell is now at −45, out of the image, and the last one at 88, inside the label:
    // the reverse of the start.
    render("scroll_label_scrolled", 15 - 60, 148 - 60);
}

TEST_F(ScrollLabels, ANewTextRestartsFromTheLeftAndTheOldScrollSchedulesNoPause) {
    label->setText("abcdefghijklmnopqrst");
    advanceTo(5);
    advanceTo(6);
    ASSERT_NEAR(fieldX(), -30, 1e-6);
    // Set in mid-scroll, at second 6, so the running scroll has to be dropped and the position put
    // back to 0.
    label->setText("ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // 186 wide: 102 to go
    EXPECT_EQ(label->allWidth(), 102);
    advanceTo(6.5);
    EXPECT_EQ(fieldX(), 0);
    const auto pause = label->scrollTimer();
    ASSERT_TRUE(pause);
    // The new pause began at 6 and ends at 11, so at 6.5 there are 4.5 seconds left.
    EXPECT_EQ(pause->fireDate() - plat::Clock::current()->now(), std::chrono::milliseconds(4500));
    advanceTo(7.5);  // past the old scroll's end
    // The old scroll would have ended at 7 and begun its own pause. The same timer object shows
    // that its end did nothing.
    EXPECT_EQ(label->scrollTimer(), pause);
    EXPECT_EQ(fieldX(), 0);
    advanceTo(11);
    advanceTo(12.7);  // 1.7 s at 30 points a second
    // 1.7 × 30 = 51, half of the 102 points to go.
    EXPECT_NEAR(fieldX(), -51, 1e-6);
}

TEST_F(ScrollLabels, NoSpeedDoesNotScrollAndTenThousandCharactersScrollAtTheSpeed) {
    // A speed of 0 gives no finite duration for the way, so the label has to stay still even
    // though the text is too long.
    label->setPointPer(0);
    label->setText("abcdefghijklmnopqrst");
    advance(30);
    EXPECT_EQ(fieldX(), 0);
    EXPECT_FALSE(label->scrollTimer());
    // No timer is left running in the background for a label that cannot move.
    EXPECT_FALSE(plat::AnimationTimer::shared().isRunning());

    label->setPointPer(30);
    label->setText(std::string(10000, 'x'));
    // 10000 × 7 + 4 is 70004, less the label's width.
    const double allWidth = 70004 - 84;
    EXPECT_EQ(label->allWidth(), allWidth);
    advance(5);
    // Half of the way, about 1165 seconds. The long time checks that the position stays at the set
    // speed and does not drift.
    advance(allWidth / 30 / 2);
    EXPECT_NEAR(fieldX(), -allWidth / 2, 1e-3);
    // Drawn through the label's clip: no bitmap as wide as the text.
    const plat::Image image = plat::renderView(*backdrop, 2);
    // The 200-point backdrop at scale 2.
    EXPECT_EQ(image.pixelWidth(), 400);
    label->setText("");
    advance(1);
}

// Runs without the fixed text measures, so below the width to scroll is only known to be positive,
// not how large it is.
TEST(ScrollLabelMaking, FromAnInterfaceItPassesLookToItsFieldAndScrolls) {
    const std::string name = "ScrollLabelInterface";
    controls_test::registerTestInterface(name, [] {
        auto label = std::make_shared<ScrollLabel>();
        label->setFrame({0, 0, 20, 20});
        return std::vector<plat::ObjectRef>{label};
    });
    const auto label = plat::instantiateFromInterface<ScrollLabel>(name);
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
    ASSERT_TRUE(label);
    label->setColor({1, 0, 0, 1});
    label->setFont(plat::Font::systemFont(20));
    label->setAlignment(plat::TextAlignment::center);
    // Set after the font, and far too long for a label 20 points wide.
    label->setText("a long song title");
    const auto& field = label->textField();
    EXPECT_EQ(field->superview(), label);
    EXPECT_EQ(field->textColor(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(field->font(), plat::Font::systemFont(20));
    EXPECT_EQ(field->alignment(), plat::TextAlignment::center);
    EXPECT_FALSE(field->isEditable());
    EXPECT_GT(label->allWidth(), 0);
    EXPECT_TRUE(label->scrollTimer());
    const std::weak_ptr<plat::RunLoopTimer> pause = label->scrollTimer();
    const std::weak_ptr<ScrollLabel> weak = label;
    label->removeFromSuperview();
}

// ---- LeftViewTextField and its cell ----

TEST(VerCenterTextFieldCellClass, TheTextAreaStartsAfterTheTitleAndDropsByTheFontOffset) {
    VerCenterTextFieldCell cell;
    cell.setFont(plat::Font::systemFont(13));
    const plat::Font& font = cell.font();
    // Different heights give different offsets, while the left inset of 57 stays the same.
    for (const double height : {20.0, 30.0, 45.0}) {
        const double offset = std::floor(height * 0.5 - (font.descender() + font.ascender()));
        const Rect area = cell.interiorFrame({0, 0, 100, height});
        // What the inset takes from the left and the offset from the top also comes off the size:
        // 100 − 57 = 43 wide, so the right and bottom edges stay in place.
        EXPECT_EQ(area, (Rect{57, offset, 43, height - offset})) << height;
        // The same area moved by the frame's own origin: 10 + 57 = 67 across and 5 + offset down.
        EXPECT_EQ(cell.adjustedFrameToVerticallyCenterText({10, 5, 100, height}),
                  (Rect{67, 5 + offset, 43, height - offset}));
    }
}

/// Two 200 × 30 fields, paired, at (10, 10) and (10, 60) of a key window.
class PairedFields : public MeasuredControls {
protected:
    void SetUp() override {
        MeasuredControls::SetUp();
        window = keyWindow({240, 100});
        for (const auto& field : {first, second}) {
            // Has to come before the layer is used; a field without this call may have none.
            field->setWantsLayer(true);
            field->layer()->setBorderWidth(1);
            field->setNormalBorderColor(kNormal);
            field->setSelectedBorderColor(kSelected);
            window->contentView()->addSubview(field);
        }
        // Each field names the other as the one to unselect when it takes the focus itself.
        first->setNeedUnfocusResponder(second);
        second->setNeedUnfocusResponder(first);
    }
    static void click(const plat::Point& point) {
        EventInjector::mouseDown(point);
        EventInjector::mouseUp(point);
    }
    static inline const Color kNormal{0.5, 0.5, 0.5, 1};
    static inline const Color kSelected{0, 0.5, 1, 1};

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<LeftViewTextField> first = LeftViewTextField::create({10, 10, 200, 30});
    std::shared_ptr<LeftViewTextField> second = LeftViewTextField::create({10, 60, 200, 30});
};

TEST_F(PairedFields, FocusMovingBetweenThemMovesTheSelectedBorder) {
    // (150, 75) in the window, which lies in the second field, at 60 to 90.
    click({100 + 150, 100 + 75});
    EXPECT_EQ(window->firstResponder(), second);
    EXPECT_TRUE(second->isSelected());
    EXPECT_EQ(second->layer()->borderColor(), kSelected);
    EXPECT_FALSE(first->isSelected());

    click({100 + 150, 100 + 25});
    EXPECT_EQ(window->firstResponder(), first);
    EXPECT_EQ(first->layer()->borderColor(), kSelected);
    // The first field took the focus and put its partner back to the normal border.
    EXPECT_EQ(second->layer()->borderColor(), kNormal);

    // A press on the title reaches the field, not the title.
    click({100 + 10 + 14, 100 + 75});
    EXPECT_EQ(window->firstResponder(), second);
    EXPECT_EQ(first->layer()->borderColor(), kNormal);

    // An unset colour changes nothing.
    second->setNormalBorderColor(std::nullopt);
    // The field is unselected, but with no normal colour to apply the border keeps the selected
    // one.
    EXPECT_TRUE(second->resignFirstResponder());
    EXPECT_FALSE(second->isSelected());
    EXPECT_EQ(second->layer()->borderColor(), kSelected);
}

TEST_F(PairedFields, TypedTextAndTheCaretBeginRightOfTheTitle) {
    second->setTextColor({0, 0, 1, 1});
    second->setLeftTitle("Name");  // 32 wide: 12..44
    // Fits the title's frame to the new text, 4 × 7 + 4 = 32 wide.
    second->leftLabel()->sizeToFit();
    // Comes after setTextColor, which also recolours the title. In the other order the title would
    // be blue and could not be told from the typed text.
    second->leftLabel()->setTextColor(Color::black());
    click({100 + 150, 100 + 75});
    EventInjector::keyDown(0, "a");
    EventInjector::keyDown(0, "b");
    EXPECT_EQ(second->stringValue(), "ab");
    const plat::Image image = plat::renderView(*second, 1);
    test::PixelCheck check(image, "left_view_field_typed");
    // Uses the same vertical offset as the cell, so the rows sampled below follow the font.
    const double offset = verticalTextOffset(30, second->font());
    const int textTop = static_cast<int>(offset) + 2;
    // The text area starts at 57, then the bezel's border and padding (4):
    // the text's first cell spans 61..68, its last 68..75, the caret 75.
    check.expect(64, textTop + 3, 0xFF0000FF);
    check.expect(72, textTop + 3, 0xFF0000FF);
    // The caret takes the colour of the text.
    check.expect(75, textTop + 3, 0xFF0000FF);
    check.expect(50, textTop + 3, 0);                                    // the title's cells end at 12 + 2 + 28
    check.expect(12 + 2 + 3, static_cast<int>(offset) + 3, 0xFF000000);  // the title, black
}

TEST(LeftViewTextFieldClass, TheTitleDefaultsAndFollowsTheFieldsFontAndColour) {
    const std::string name = "LeftViewTextFieldInterface";
    controls_test::registerTestInterface(name, [] {
        auto field = std::make_shared<LeftViewTextField>();
        field->setFrame({0, 0, 180, 24});
        // Set before set-up runs, so the title must pick up a font that was there already, not
        // just later changes.
        field->setFont(plat::Font::systemFont(15));
        return std::vector<plat::ObjectRef>{field};
    });
    const auto fromFile = plat::instantiateFromInterface<LeftViewTextField>(name);
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
    ASSERT_TRUE(fromFile);
    // Both ways of making a field have the same size and must give the same title, so they share
    // the checks.
    for (const auto& field : {fromFile, LeftViewTextField::create({0, 0, 180, 24})}) {
        const auto& label = field->leftLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->stringValue(), "默认的");
        EXPECT_EQ(label->font(), field->font());
        EXPECT_EQ(label->textColor(), Color::black());
        EXPECT_FALSE(label->isEnabled());
        EXPECT_FALSE(label->drawsBackground());
        // 12 across is the title's left inset; the 12 in the second value is half of the field's
        // height of 24.
        EXPECT_EQ(label->frame().origin,
                  (plat::Point{12.0, std::floor(12 - (field->font().descender() + field->font().ascender()))}));
        EXPECT_EQ(label->frame().size, label->cellSize());
        EXPECT_TRUE(dynamic_cast<VerCenterTextFieldCell*>(field->cell().get()));

        // Colour, font and title are set on the field, and the label has to receive each of them.
        field->setTextColor({0, 1, 0, 1});
        field->setFont(plat::Font::systemFont(11));
        field->setLeftTitle("歌手");
        EXPECT_EQ(label->stringValue(), "歌手");
        EXPECT_EQ(label->font(), plat::Font::systemFont(11));
        EXPECT_EQ(label->textColor(), (Color{0, 1, 0, 1}));
        field->setSelected(true);  // no colours set, and no layer: nothing happens
        field->awakeFromNib();     // a second set-up keeps the title, unselects
        // The same label object, so repeated set-up does not add a second title on top of the
        // first.
        EXPECT_EQ(field->leftLabel(), label);
        EXPECT_FALSE(field->isSelected());
    }
}

TEST(LeftViewTextFieldClass, TwoFieldsNamingEachOtherDoNotKeepEachOtherAlive) {
    std::weak_ptr<LeftViewTextField> weakFirst, weakSecond;
    {
        const auto first = LeftViewTextField::create({0, 0, 100, 20});
        const auto second = LeftViewTextField::create({0, 0, 100, 20});
        first->setNeedUnfocusResponder(second);
        second->setNeedUnfocusResponder(first);
        // The link works while its target is alive, so the expiry below is not due to a link that
        // was never made.
        EXPECT_EQ(first->needUnfocusResponder(), second);
        weakFirst = first;
        weakSecond = second;
    }
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_TRUE(weakSecond.expired());
}

// ---- Badges ----

/// White pixels (mostly opaque) in an image.
int whitePixels(const plat::Image& image) {
    int count = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const unsigned p = image.pixel(x, y);
            if ((p >> 24) >= 0xC0 && (p & 0xFFFFFF) >= 0xE0E0E0) ++count;
        }
    }
    return count;
}

TEST(BadgeViewClass, TheValueBecomesAWhiteBitmapAtTheScreenScaleAndNothingKeepsIt) {
    // Set before the badge draws, because the bitmap is made at the screen's scale.
    plat::Screen::mainScreen()->setBackingScaleFactor(2);
    BadgeView badge(Rect{0, 0, 20.5, 12});
    ASSERT_TRUE(badge.layer());
    EXPECT_FALSE(badge.layer()->contents());
    badge.setBadgeValue("12");
    const auto image = badge.layer()->contents();
    ASSERT_TRUE(image);
    // 20.5 × 2 = 41: half a point becomes a whole pixel at this scale.
    EXPECT_EQ(image->pixelWidth(), 41);
    EXPECT_EQ(image->pixelHeight(), 24);
    // The image's size is given in pixels, not as 20.5 × 12 points.
    EXPECT_EQ(image->size(), (plat::Size{41, 24}));
    EXPECT_GT(whitePixels(*image), 10);
    // Drawn at (0, 0): the text stands at the bottom left.
    int topRowsWhite = 0;
    // Counts any pixel of the top row that is not fully clear, so even a faint edge of a glyph
    // would show up.
    for (int x = 0; x < 41; ++x) topRowsWhite += (image->pixel(x, 0) >> 24) > 0 ? 1 : 0;
    EXPECT_EQ(topRowsWhite, 0);

    // No value clears badgeValue but leaves the last bitmap on the layer, unlike the empty text
    // below, which draws a new blank one.
    badge.setBadgeValue(std::nullopt);
    EXPECT_EQ(badge.layer()->contents(), image);
    EXPECT_FALSE(badge.badgeValue());
    badge.setBadgeValue("");
    ASSERT_TRUE(badge.layer()->contents());
    EXPECT_EQ(whitePixels(*badge.layer()->contents()), 0);

    const plat::Image shown = plat::renderView(badge, 2);
    EXPECT_EQ(whitePixels(shown), 0);
    badge.setBadgeValue("99");
    EXPECT_GT(whitePixels(plat::renderView(badge, 2)), 10);
    // Puts the shared screen's scale back before the rest of the test and for later ones.
    plat::Screen::reset();

    // A width of 0 leaves no pixels to draw into, so no bitmap is set, whatever the value.
    BadgeView empty(Rect{0, 0, 0, 12});
    empty.setBadgeValue("3");
    EXPECT_FALSE(empty.layer()->contents());
}

TEST(BadgeTextFieldClass, IsARedRoundedLabelWithWhiteTwelvePointText) {
    BadgeTextField badge(Rect{0, 0, 40, 20});
    EXPECT_EQ(badge.textColor(), Color::white());
    EXPECT_EQ(badge.font(), plat::Font::systemFont(12));
    EXPECT_EQ(badge.backgroundColor(), (Color{1, 0, 0, 1}));
    EXPECT_FALSE(badge.isEditable());
    EXPECT_FALSE(badge.isSelectable());
    EXPECT_FALSE(badge.acceptsFirstResponder());
    EXPECT_EQ(badge.layer()->cornerRadius(), 4.0);
    // The radius alone rounds only the layer's own background; masking also cuts what is drawn
    // inside it.
    EXPECT_TRUE(badge.layer()->masksToBounds());
    badge.setStringValue("88");
    const plat::Image image = plat::renderView(badge, 1);
    test::PixelCheck check(image, "badge_text_field");
    check.expect(0, 0, 0);             // the rounded corner is cut off
    check.expect(38, 10, 0xFFFF0000);  // red right of the text
    EXPECT_GT(whitePixels(image), 5);
}

}  // namespace
