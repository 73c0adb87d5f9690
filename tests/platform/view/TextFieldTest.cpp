/*
 * Checks how a text field fits its size to its text and how typed keys edit it. The first test
 * relies on the fixture's simple measure and compares exact sizes; the second puts the default
 * measure back and compares sizes with one another, within tolerances. The third sends keys
 * through a key window to its first responder and collects what the change handler reports. The
 * text hooks are shared by the whole program, so the fixture restores them after each test.
 */
#include "WindowFixture.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/TextHooks.h"

#include <cmath>

namespace {

using plat::AttributedString;
using plat::Font;
using plat::Size;
using plat::TextField;

/// Installs a measure of 7 points a byte and a 16-point line (times the
/// point size over 10, so fonts matter), and restores the default after.
class MeasuredText : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        plat::setTextHooks({[](const AttributedString& text, const Font& font) {
                                // The text's own font goes before the one passed in. "abcd"
                                // measures 28 x 16 at 10 points and 56 x 32 at 20.
                                const double size = text.attributes().font.value_or(font).pointSize() / 10;
                                return Size{7.0 * static_cast<double>(text.string().size()) * size, 16 * size};
                            },
                            {}});
    }
    void TearDown() override {
        plat::setTextHooks({});
        WindowTest::TearDown();
    }
};

TEST_F(MeasuredText, SizeToFitTakesTheMeasuredTextWithPaddingAndBorders) {
    TextField field(plat::Rect{5, 6, 300, 50});
    field.setFont(Font::systemFont(10));
    field.setStringValue("abcd");
    struct Case {
        bool bezeled, bordered;
        Size size;
    };
    // The text is 28 wide and the padding adds 2 on either side, giving 32 x 16. A bezel or a
    // border adds 2 more on all four sides, giving 36 x 20.
    for (const Case& c : {Case{false, false, {32, 16}}, Case{true, false, {36, 20}}, Case{false, true, {36, 20}}}) {
        field.setBezeled(c.bezeled);
        field.setBordered(c.bordered);
        EXPECT_EQ(field.cellSize(), c.size) << c.bezeled << c.bordered;
        field.sizeToFit();
        EXPECT_EQ(field.frame(), (plat::Rect{{5, 6}, c.size}));
    }
    // The text's own font wins over the field's.
    plat::TextAttributes large;
    large.font = Font::systemFont(20);
    field.setAttributedStringValue(AttributedString("abcd", large));
    // The border is still on from the last case: 56 + 4 + 4 is 64 wide, and 32 + 4 is 36 tall.
    EXPECT_EQ(field.cellSize(), (Size{64, 36}));
}

TEST_F(MeasuredText, TheDefaultMeasureLaysOutTheTextSoSizeToFitGrowsWithTextAndFont) {
    plat::setTextHooks({});
    TextField field(plat::Rect{0, 0, 10, 10});
    field.setBezeled(false);
    // Each call fits the same field again, starting from the frame the last call left, so a result
    // must not depend on the earlier size.
    const auto fitted = [&field](std::string text, double size) {
        field.setFont(Font::systemFont(size));
        field.setStringValue(std::move(text));
        field.sizeToFit();
        return field.frame().size;
    };
    const Size short10 = fitted("ab", 10);
    const Size long10 = fitted("abcdef", 10);
    const Size long20 = fitted("abcdef", 20);
    EXPECT_GT(short10.width, 2 * TextField::kTextPadding);
    EXPECT_GT(long10.width, short10.width + 10);
    EXPECT_EQ(long10.height, short10.height);
    // Twice the size is about twice as wide and tall, in whole points.
    EXPECT_NEAR(long20.width - 4, 2 * (long10.width - 4), 3);
    EXPECT_NEAR(long20.height, 2 * long10.height, 3);
    EXPECT_EQ(long20.width, std::ceil(long20.width));
    // A second line adds a line's height; Chinese is measured with its own font.
    EXPECT_NEAR(fitted("ab\ncd", 10).height, 2 * short10.height, 2);
    EXPECT_GT(fitted("默认", 10).width, short10.width);
    // The text's own font wins over the field's.
    plat::TextAttributes large;
    large.font = Font::systemFont(20);
    // Puts the field's font back to 10 points, so that a size equal to long20 can come from the
    // text's attributes alone.
    field.setFont(Font::systemFont(10));
    field.setAttributedStringValue(AttributedString("abcdef", large));
    EXPECT_EQ(field.cellSize(), long20);
}

TEST_F(MeasuredText, TypingEditsTheFirstResponderAndReportsEachChange) {
    auto window = shown({0, 0, 200, 100});
    window->makeKeyAndOrderFront();
    auto field = std::make_shared<TextField>(plat::Rect{10, 10, 100, 22});
    window->contentView()->addSubview(field);
    std::vector<std::string> changes;
    field->setChangeHandler([&](TextField& f) { changes.push_back(f.stringValue()); });

    plat::EventInjector::keyDown(0, "x");  // not first responder yet
    ASSERT_TRUE(window->makeFirstResponder(field));
    // A value set by the program is not reported: the first recorded change is "na", not "n".
    field->setStringValue("n");
    plat::EventInjector::keyDown(0, "a");
    plat::EventInjector::keyDown(0, "é");
    plat::EventInjector::keyDown(51, "\x7f");
    // The delete before this one took off "é" whole, though it is two bytes in UTF-8; cutting a
    // single byte would leave broken text.
    plat::EventInjector::keyDown(51, "\x7f");
    plat::EventInjector::keyDown(51, "\x7f");
    plat::EventInjector::keyDown(51, "\x7f");  // empty: nothing to remove
    EXPECT_EQ(changes, (std::vector<std::string>{"na", "naé", "na", "n", ""}));

    field->setEditable(false);
    // The field is still first responder, but a key now neither changes the text nor calls the
    // handler, so the count stays at 5.
    plat::EventInjector::keyDown(0, "z");
    EXPECT_EQ(field->stringValue(), "");
    EXPECT_EQ(changes.size(), 5u);
}

}  // namespace
