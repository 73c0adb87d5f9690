/*
 * Checks the lyric styles one at a time and then the step that joins their results. A style
 * answers a list of attribute keys and, for a given size and played flag, a matching list of
 * values, or nothing when it has no value to offer. Most of the effort goes into the colour style,
 * whose gradients come back as pattern images that the tests read pixel by pixel. The last test
 * puts such keys and values into one map and turns it into the text look used for drawing.
 */
#include "lyrics/draw/BaseLyricStyle.h"
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/EdgeLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/draw/ImageLyricStyle.h"
#include "lyrics/draw/LyricAttributes.h"
#include "lyrics/draw/ShadowLyricStyle.h"

#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const plat::Color kRed(1, 0, 0, 1);
const plat::Color kBlue(0, 0, 1, 1);
const plat::Color kWhite = plat::Color::white();

// Takes one 8-bit channel from an ARGB pixel: shift 24 is alpha, 16 is red and 0 is blue. For
// 0xFFFF0000, shift 16 gives 0xFF and shift 0 gives 0.
unsigned channel(unsigned argb, int shift) { return (argb >> shift) & 0xFF; }

/// The one colour a style answers, or nothing when it answers no list.
std::optional<plat::Color> colorOf(BaseLyricStyle& style, double height, bool played) {
    // Passes a width of 0, since these tests vary the height alone. The result also demands
    // exactly one value, and std::get throws if that value is not a colour.
    auto values = style.getAttributeValues({0, height}, played);
    if (!values) return std::nullopt;
    EXPECT_EQ(values->size(), 1u);
    return std::get<plat::Color>(values->front());
}

TEST(LyricStyleTest, BaseStyleAnswersNoList) {
    BaseLyricStyle style;
    EXPECT_FALSE(style.getAttributeKeys());
    EXPECT_FALSE(style.getAttributeValues({100, 20}, false));
}

// The played flag picks which colour list counts, and the two are not treated alike: a single
// colour is answered for unplayed text, but not for played text even when the played list has one.
// Two or more colours make a gradient, provided the height is finite and at least one pixel.
TEST(LyricStyleTest, ColorStyleAnswersByColourCountHeightAndPlayedFlag) {
    enum class Answer { none, solidFirst, gradient };
    struct Case {
        const char* name;
        std::vector<plat::Color> colors;
        std::vector<plat::Color> playedColors;
        double height;
        bool played;
        Answer answer;
    };
    // NaN compares false with every number, and infinity passes a plain lower bound, so these two
    // rows catch a height check that merely compares with zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"one colour, unplayed", {kRed}, {}, 20, false, Answer::solidFirst},
        {"one colour, played", {kRed}, {kRed}, 20, true, Answer::none},
        {"no colour, unplayed", {}, {}, 20, false, Answer::none},
        {"one colour, height 0", {kRed}, {}, 0, false, Answer::none},
        {"two colours, height 0", {kRed, kBlue}, {kRed, kBlue}, 0, false, Answer::none},
        {"two played colours, height 0", {kRed, kBlue}, {kRed, kBlue}, 0, true, Answer::none},
        {"two colours, negative height", {kRed, kBlue}, {}, -4, false, Answer::none},
        {"two colours, NaN height", {kRed, kBlue}, {}, nan, false, Answer::none},
        {"two colours, infinite height", {kRed, kBlue}, {}, infinity, false, Answer::none},
        {"under one pixel high", {kRed, kBlue}, {}, 0.5, false, Answer::none},
        {"two colours, unplayed", {kRed, kBlue}, {}, 20, false, Answer::gradient},
        {"two played colours, played", {}, {kRed, kBlue}, 20, true, Answer::gradient},
        {"three colours", {kRed, kWhite, kBlue}, {}, 20, false, Answer::gradient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColorLyricStyle style(c.colors, c.playedColors);
        // The key list is the same in every row, including those that give no value; callers have
        // to test the values separately.
        ASSERT_EQ(style.getAttributeKeys(), LyricAttributeKeys{NSForegroundColorAttributeName});
        const auto color = colorOf(style, c.height, c.played);
        switch (c.answer) {
            case Answer::none: EXPECT_FALSE(color); break;
            case Answer::solidFirst: EXPECT_EQ(color, c.colors.front()); break;
            case Answer::gradient:
                ASSERT_TRUE(color);
                ASSERT_TRUE(color->isPattern());
                // The tile is one pixel wide, which is enough because a pattern repeats sideways
                // and the colour changes only from top to bottom.
                EXPECT_EQ(color->pattern->pixelWidth(), 1);
                EXPECT_EQ(color->pattern->pixelHeight(), 20);
                break;
        }
    }
}

TEST(LyricStyleTest, GradientRunsFromTheFirstColourAtTheTopToTheLastAtTheBottom) {
    ColorLyricStyle style({kRed, kBlue}, {});
    // The fraction is cut off, not rounded: 20.7 gives a style height and a tile of 20.
    const auto color = colorOf(style, 20.7, false);
    ASSERT_TRUE(color && color->isPattern());
    EXPECT_EQ(style.height(), 20);
    const plat::Image& tile = *color->pattern;
    EXPECT_EQ(tile.size(), (plat::Size{1, 20}));
    // Row 0 is the top of the tile and row 19 the bottom. The limits leave some room because a
    // pixel takes its colour a little inside the gradient, not exactly at its end.
    const unsigned top = tile.pixel(0, 0);
    const unsigned middle = tile.pixel(0, 10);
    const unsigned bottom = tile.pixel(0, 19);
    EXPECT_EQ(channel(top, 24), 0xFFu);
    EXPECT_GT(channel(top, 16), 0xF0u);
    EXPECT_LT(channel(top, 0), 0x10u);
    EXPECT_GT(channel(bottom, 0), 0xF0u);
    EXPECT_LT(channel(bottom, 16), 0x10u);
    // Row 10 lies just below the centre, so red and blue are each near one half, 0x7F, with 0x10
    // allowed either way.
    EXPECT_NEAR(channel(middle, 16), 0x7F, 0x10);
    EXPECT_NEAR(channel(middle, 0), 0x7F, 0x10);
}

TEST(LyricStyleTest, GradientIsNotExtendedBeyondItsEnds) {
    ColorLyricStyle style({kRed, kBlue}, {});
    // Starting half way down a tile of 40 rows leaves rows 0 to 19 outside the gradient. Rows 5
    // and 18 must be fully transparent, not filled with the first colour; red then begins near row
    // 20 and blue is reached at row 39.
    style.startPoint = {0, 0.5};
    const auto color = colorOf(style, 40, false);
    ASSERT_TRUE(color && color->isPattern());
    EXPECT_EQ(color->pattern->pixel(0, 5), 0u);
    EXPECT_EQ(color->pattern->pixel(0, 18), 0u);
    EXPECT_GT(channel(color->pattern->pixel(0, 21), 16), 0xE0u);
    EXPECT_GT(channel(color->pattern->pixel(0, 39), 0), 0xF0u);
}

TEST(LyricStyleTest, RadialGradientIsATransparentPattern) {
    ColorLyricStyle style({kRed, kBlue}, {kRed, kBlue});
    // A radial style still answers a pattern, for played and unplayed text alike, but its pixels
    // are all 0, so text filled with it shows nothing.
    style.radius = true;
    for (const bool played : {false, true}) {
        const auto color = colorOf(style, 12, played);
        ASSERT_TRUE(color && color->isPattern());
        for (int y = 0; y < 12; ++y) EXPECT_EQ(color->pattern->pixel(0, y), 0u) << y;
    }
}

TEST(LyricStyleTest, GradientPastTheBitmapLimitKeepsItsHeightWithFewerPixels) {
    ColorLyricStyle style({kRed, kBlue}, {});
    const auto color = colorOf(style, 100000, false);
    ASSERT_TRUE(color && color->isPattern());
    EXPECT_EQ(style.height(), 100000);
    // The bitmap stops at 16384 rows while its size stays 100000, so one pixel row covers about
    // 6.1 units. The gradient is squeezed, not cut: the last pixel row still reaches blue.
    EXPECT_EQ(color->pattern->pixelHeight(), 16384);
    EXPECT_EQ(color->pattern->size(), (plat::Size{1, 100000}));
    EXPECT_GT(channel(color->pattern->pixel(0, 0), 16), 0xF0u);
    EXPECT_GT(channel(color->pattern->pixel(0, 16383), 0), 0xF0u);
}

TEST(LyricStyleTest, EdgeWidthIsAlwaysStoredNegative) {
    struct Case {
        std::int64_t given;
        std::int64_t stored;
    };
    // The smallest 64-bit integer has no positive counterpart, so making it positive first would
    // overflow. The result expected for it is the negative of the largest value, one above the
    // input.
    for (const Case c : {Case{3, -3}, Case{-3, -3}, Case{0, 0},
                         Case{std::numeric_limits<std::int64_t>::min(), -std::numeric_limits<std::int64_t>::max()}}) {
        EdgeLyricStyle style(c.given, kRed);
        EXPECT_EQ(style.edgeWidth(), c.stored) << c.given;
        const auto values = style.getAttributeValues({}, false);
        ASSERT_TRUE(values);
        // The values come in the same order as the keys checked at the end of this test, colour
        // first and then width. Callers pair the two lists by position.
        ASSERT_EQ(values->size(), 2u);
        EXPECT_EQ(std::get<plat::Color>((*values)[0]), kRed);
        EXPECT_EQ(std::get<double>((*values)[1]), static_cast<double>(c.stored));
    }
    EdgeLyricStyle byDefault;
    EXPECT_EQ(byDefault.edgeWidth(), -1);
    EXPECT_EQ(byDefault.edgeColor(), plat::Color(0, 0, 0, 0.7));
    EXPECT_EQ(byDefault.getAttributeKeys(),
              (LyricAttributeKeys{NSStrokeColorAttributeName, NSStrokeWidthAttributeName}));
}

TEST(LyricStyleTest, ShadowStyleAnswersAShadowOfItsOwnOnEveryCall) {
    ShadowLyricStyle style;
    EXPECT_EQ(style.getAttributeKeys(), LyricAttributeKeys{NSShadowAttributeName});
    auto first = style.getAttributeValues({}, false);
    const auto second = style.getAttributeValues({}, true);
    ASSERT_TRUE(first && second);
    const plat::Shadow expected{plat::Color(0, 0, 0, 0.6), 3.0, {0, 0}};
    EXPECT_EQ(std::get<plat::Shadow>(first->front()), expected);
    // Changes the first answer to show that it is a copy: neither the second answer nor a later
    // call may pick up the new blur radius.
    std::get<plat::Shadow>(first->front()).blurRadius = 9;
    EXPECT_EQ(std::get<plat::Shadow>(second->front()), expected);
    EXPECT_EQ(std::get<plat::Shadow>(style.getAttributeValues({}, false)->front()), expected);

    ShadowLyricStyle custom(kBlue, 1.5, {2, -2});
    EXPECT_EQ(std::get<plat::Shadow>(custom.getAttributeValues({}, false)->front()),
              (plat::Shadow{kBlue, 1.5, {2, -2}}));
}

TEST(LyricStyleTest, FontStyleAnswersItsFontAndTheFontsMetrics) {
    FontLyricStyle byDefault;
    EXPECT_EQ(byDefault.font(), plat::Font::systemFont(50));
    EXPECT_EQ(byDefault.getAttributeKeys(), LyricAttributeKeys{NSFontAttributeName});

    const plat::Font bold = plat::Font::boldSystemFont(21);
    FontLyricStyle style(bold);
    // Both setters are without effect here. The getters keep answering the font's own metrics,
    // with the ascender above zero and the descender below it.
    style.setAscender(99);
    style.setDescender(-99);
    EXPECT_EQ(style.getAscender(), bold.ascender());
    EXPECT_EQ(style.getDescender(), bold.descender());
    EXPECT_GT(style.getAscender(), 0);
    EXPECT_LT(style.getDescender(), 0);
    // The size plays no part in the answer: an empty size and a real one give the same font.
    for (const plat::Size size : {plat::Size{}, plat::Size{300, 40}}) {
        const auto values = style.getAttributeValues(size, true);
        ASSERT_TRUE(values);
        EXPECT_EQ(std::get<plat::Font>(values->front()), bold);
    }
}

TEST(LyricStyleTest, ImageStyleAnswersAPatternOfItsImage) {
    const auto image = std::make_shared<plat::Image>(plat::Size{4, 4}, 1);
    ImageLyricStyle style(image);
    EXPECT_EQ(style.getAttributeKeys(), LyricAttributeKeys{NSForegroundColorAttributeName});
    const auto values = style.getAttributeValues({10, 10}, false);
    ASSERT_TRUE(values);
    // Compares pointers, so the pattern has to be the very image that was given and not a copy of
    // it.
    EXPECT_EQ(std::get<plat::Color>(values->front()).pattern, image);

    // Without an image there is no list at all, rather than a list holding an empty colour.
    ImageLyricStyle empty(nullptr);
    EXPECT_FALSE(empty.getAttributeValues({10, 10}, false));
}

TEST(LyricStyleTest, AttributesMapOntoTheTextLook) {
    const plat::Font font = plat::Font::systemFont(21);
    const plat::Shadow shadow{kBlue, 2, {1, 1}};
    LyricAttributes all;
    // The map owns its keys as strings, so the attribute names are converted on the way in.
    all.insert_or_assign(std::string(NSFontAttributeName), font);
    all.insert_or_assign(std::string(NSForegroundColorAttributeName), kWhite);
    all.insert_or_assign(std::string(NSStrokeColorAttributeName), kRed);
    all.insert_or_assign(std::string(NSStrokeWidthAttributeName), -1.0);
    all.insert_or_assign(std::string(NSShadowAttributeName), shadow);
    const plat::TextAttributes look = textAttributes(all);
    EXPECT_EQ(look.font, font);
    EXPECT_EQ(look.foreground, kWhite);
    EXPECT_EQ(look.strokeColor, kRed);
    EXPECT_EQ(look.strokeWidth, -1.0);
    EXPECT_EQ(look.shadow, shadow);

    // An empty map gives the default look, which is also the measure for the wrong-kind case
    // below.
    EXPECT_EQ(textAttributes({}), plat::TextAttributes{});
    // A value of the wrong kind leaves that part of the look alone.
    const LyricAttributes wrong{{std::string(NSFontAttributeName), kRed},
                                {std::string(NSStrokeWidthAttributeName), kRed}};
    EXPECT_EQ(textAttributes(wrong), plat::TextAttributes{});
}

}  // namespace
