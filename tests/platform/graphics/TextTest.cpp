/*
 * Checks font lookup and the measuring and drawing of attributed text. The drawing tests render
 * into a bitmap and then count pixels in chosen boxes or of an exact colour, rather than compare
 * with stored pictures, so they depend on rough proportions and not on exact glyph shapes. look
 * builds the attributes, rendered puts the text 10 points from the left and top, and inkIn counts
 * what arrived. keepOnFailure comes after the expectations, because it looks at whether one has
 * already failed.
 */
#include "../view/PixelCheck.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

using plat::AttributedString;
using plat::BitmapContext;
using plat::Color;
using plat::Font;
using plat::TextAttributes;

namespace {

// Compared for equality, so only fully covered pixels match; antialiased edges have a lower alpha
// and are passed over.
constexpr unsigned kRedPixel = 0xFFFF0000;
constexpr unsigned kBluePixel = 0xFF0000FF;

TextAttributes look(double size, std::optional<Color> foreground = std::nullopt) {
    TextAttributes attributes;
    attributes.font = Font::systemFont(size);
    attributes.foreground = foreground;
    return attributes;
}

// Ink: pixels with any alpha, counted in a box.
int inkIn(const plat::Image& image, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        // Alpha has to exceed 32 of 255, which leaves out the faintest antialiasing and shadow
        // blur. The far bounds x1 and y1 are exclusive.
        for (int x = x0; x < x1; ++x) count += (image.pixel(x, y) >> 24) > 32 ? 1 : 0;
    }
    return count;
}

// Unflipped, y grows upwards and the point is the box's lower left corner. With h = 80 and a text
// height of 35, y is 80 - 10 - 35 = 35, so the box spans 35 to 70 and its top is again 10 below
// the upper edge.
std::shared_ptr<plat::Image> rendered(const AttributedString& text, int w, int h, bool flipped = true) {
    BitmapContext bitmap(w, h, flipped);
    text.draw(bitmap.context(), plat::Point{10, flipped ? 10.0 : static_cast<double>(h) - 10 - text.size().height});
    return bitmap.makeImage({static_cast<double>(w), static_cast<double>(h)});
}

// Written beside the test output when a text check fails.
void keepOnFailure(const plat::Image& image, const char* name) {
    if (::testing::Test::HasFailure()) image.writePng(std::string(name) + ".png");
}

TEST(Font, SystemFontsMetricsAndLookUpByName) {
    const Font regular = Font::systemFont(20);
    EXPECT_EQ(regular.pointSize(), 20);
    EXPECT_GT(regular.ascender(), 10);
    // The descender is a position relative to the baseline, with up as positive, hence below zero.
    EXPECT_LT(regular.descender(), 0);
    EXPECT_GE(regular.leading(), 0);
    EXPECT_EQ(Font::boldSystemFont(20), regular.bold());
    EXPECT_EQ(Font::boldSystemFont(20).weight(), Font::Weight::bold);
    EXPECT_EQ(Font::systemFont(20, Font::Weight::thin).weight(), Font::Weight::thin);
    EXPECT_NE(Font::systemFont(20, Font::Weight::thin), regular);

    // Needs DejaVu Sans installed on the machine that runs the test.
    const auto dejavu = Font::named("DejaVu Sans", 9);
    ASSERT_TRUE(dejavu);
    EXPECT_EQ(dejavu->familyName(), "DejaVu Sans");
    EXPECT_EQ(dejavu->pointSize(), 9);
    // A lookup must match the whole family name, case included, and gives nothing instead of a
    // substitute. The last two names also require that those fonts are not installed.
    for (const char* missing : {"", "dejavu sans", "DejaVu", "Helvetica Neue", "PingFang SC"}) {
        EXPECT_FALSE(Font::named(missing, 9)) << missing;
    }
}

TEST(AttributedString, MeasuresGrowWithSizeAndWrapWithinAWidth) {
    double lastWidth = 0;
    double lastHeight = 0;
    // Sizes must stay in ascending order, since the loop compares each measure with the one before
    // it; the first is compared with zero.
    for (const double size : {8.0, 12.0, 20.0, 36.0}) {
        const plat::Size measured = AttributedString("HelloPlimo", look(size)).size();
        EXPECT_GT(measured.width, lastWidth) << size;
        EXPECT_GT(measured.height, lastHeight) << size;
        lastWidth = measured.width;
        lastHeight = measured.height;
    }

    const AttributedString sentence("one two three four five six seven eight nine ten", look(14));
    const plat::Size line = sentence.size();
    // The height of 0 does not limit the result: the text wraps at 100 points and takes as many
    // lines as it needs.
    const plat::Rect wrapped = sentence.boundingRect({100, 0}, plat::kUsesLineFragmentOrigin);
    EXPECT_EQ(wrapped.origin, (plat::Point{0, 0}));
    EXPECT_LE(wrapped.width(), 100);
    EXPECT_GE(wrapped.height(), 3 * line.height);
    const plat::Rect leading = sentence.boundingRect({100, 0}, plat::kUsesLineFragmentOrigin | plat::kUsesFontLeading);
    EXPECT_GE(leading.height(), wrapped.height());
    // Without the line fragment flag the width of 100 is ignored, and the rectangle is placed
    // relative to the baseline instead of the top left corner.
    const plat::Rect oneLine = sentence.boundingRect({100, 0}, 0);
    EXPECT_DOUBLE_EQ(oneLine.width(), line.width);
    EXPECT_LT(oneLine.minY(), 0);  // from the baseline down to the descent

    // Empty text has no height either, not that of one blank line.
    const AttributedString empty;
    EXPECT_EQ(empty.size(), (plat::Size{0, 0}));
}

TEST(AttributedString, ChineseHasRealGlyphs) {
    const AttributedString lyric("我们的歌 Plimo 在夜里轻轻地唱", look(18));
    // Holds only where a font with Chinese glyphs is installed.
    EXPECT_EQ(lyric.unknownGlyphCount(), 0);
    // The 11 Chinese characters alone come to about 198 points when each is one em of 18 wide; the
    // Latin word and the spaces take the line past 200.
    EXPECT_GT(lyric.size().width, 200);
    const auto image = rendered(lyric, 400, 60);
    EXPECT_GT(inkIn(*image, 0, 0, 400, 60), 200);
    keepOnFailure(*image, "text-chinese");
    // A character no installed font has.
    EXPECT_GT(AttributedString("\U000F0000", look(18)).unknownGlyphCount(), 0);
}

TEST(AttributedString, DrawsUprightFromTheBoxCornerEitherWay) {
    // "T": a bar on top, so the top half has more ink when upright.
    const AttributedString text("TTT", look(30, Color(0, 0, 1, 1)));
    const double height = text.size().height;
    for (const bool flipped : {false, true}) {
        BitmapContext bitmap(120, 80, flipped);
        // The box's top left at (10, 10) from the top of the bitmap either way.
        text.draw(bitmap.context(), plat::Point{10, flipped ? 10.0 : 80 - 10 - height});
        const auto image = bitmap.makeImage({120, 80});
        const int box = static_cast<int>(height);
        // The bar of the T is the inkiest row, in the box's upper half.
        int inkiest = -1;
        int most = 0;
        for (int y = 10; y < 10 + box; ++y) {
            const int ink = inkIn(*image, 0, y, 120, y + 1);
            // Strictly greater keeps the topmost of equally inky rows. If nothing is drawn,
            // inkiest stays -1 and the first expectation below fails.
            if (ink > most) {
                most = ink;
                inkiest = y;
            }
        }
        EXPECT_GE(inkiest, 10) << (flipped ? "flipped" : "unflipped");
        EXPECT_LT(inkiest, 10 + box / 2) << (flipped ? "flipped" : "unflipped");
        // The extra row allows for the height being cut to a whole number: a height of 35.4 gives
        // a box of 35 but may still touch row 45, so the check starts at row 46.
        EXPECT_EQ(inkIn(*image, 0, 10 + box + 1, 120, 80), 0);
        keepOnFailure(*image, flipped ? "text-upright-flipped" : "text-upright-unflipped");
    }
}

TEST(AttributedString, StrokeAddsInkOutsideAndShadowAddsInkAtTheOffset) {
    const TextAttributes plain = look(48, Color(1, 1, 1, 1));
    TextAttributes outlined = plain;
    outlined.strokeColor = Color(0, 0, 0, 1);
    outlined.strokeWidth = -6;  // 6 % of 48 points: 2.88 points of outline
    TextAttributes shadowed = plain;
    // The offset's y counts upwards even though the bitmap is flipped, so -60 moves the shadow
    // down the image; the 160 rows leave room for it.
    shadowed.shadow = plat::Shadow{Color(0, 0, 0, 1), 2, {0, -60}};
    TextAttributes hollow = plain;
    hollow.strokeColor = Color(0, 0, 0, 1);
    hollow.strokeWidth = 10;

    const auto plainImage = rendered(AttributedString("Plimo", plain), 240, 160);
    const auto outlinedImage = rendered(AttributedString("Plimo", outlined), 240, 160);
    const auto shadowImage = rendered(AttributedString("Plimo", shadowed), 240, 160);
    const auto hollowImage = rendered(AttributedString("Plimo", hollow), 240, 160);

    int outside = 0;
    int filledInside = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 240; ++x) {
            const bool plainInk = (plainImage->pixel(x, y) >> 24) > 0;
            // Counts opaque outline where the plain text left no trace at all, so thicker
            // antialiasing alone cannot pass.
            if (!plainInk && (outlinedImage->pixel(x, y) >> 24) == 0xFF) ++outside;
            // White in both images means the fill is still visible between the strokes that run
            // along the glyph's edges.
            if (plainInk && (plainImage->pixel(x, y) >> 24) == 0xFF && outlinedImage->pixel(x, y) == 0xFFFFFFFF) {
                ++filledInside;
            }
        }
    }
    EXPECT_GT(outside, 100);
    EXPECT_GT(filledInside, 0);  // a negative width fills as well
    // A positive width only outlines: no white at all.
    int white = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 240; ++x) white += hollowImage->pixel(x, y) == 0xFFFFFFFF ? 1 : 0;
    }
    EXPECT_EQ(white, 0);

    // The text itself sits at rows 10…66; its shadow 60 points lower.
    EXPECT_EQ(inkIn(*plainImage, 0, 80, 240, 160), 0);
    // The plain text has no ink in these rows, so what is counted here comes from the shadow.
    EXPECT_GT(inkIn(*shadowImage, 0, 80, 240, 160), 100);
    keepOnFailure(*outlinedImage, "text-stroke");
    keepOnFailure(*shadowImage, "text-shadow");
}

TEST(AttributedString, RunsSharingAShadowCastItTogetherAndOtherRunsCastTheirOwn) {
    TextAttributes shadowed = look(30, Color(1, 1, 1, 1));
    shadowed.shadow = plat::Shadow{Color(0, 0, 0, 1), 2, {0, -60}};
    const TextAttributes plain = look(30, Color(1, 1, 1, 1));
    // The column where the second run starts: the left margin of 10 plus the width of the first
    // three letters.
    const int split = 10 + static_cast<int>(AttributedString("AAA", plain).size().width);

    AttributedString both("AAA", shadowed);
    // The attributes are equal to the first run's, so both runs have the same shadow.
    both.append("AAA", shadowed);
    AttributedString first("AAA", shadowed);
    first.append("AAA", plain);
    const auto bothImage = rendered(both, 240, 160);
    const auto firstImage = rendered(first, 240, 160);

    // The text sits in the top 60 rows; the shadows 60 points below it.
    EXPECT_GT(inkIn(*bothImage, 0, 60, split, 160), 100);
    EXPECT_GT(inkIn(*bothImage, split, 60, 240, 160), 100);
    EXPECT_GT(inkIn(*firstImage, 0, 60, split, 160), 100);
    // The 4 columns past the split leave room for the blur of the first run's shadow, which
    // spreads beyond its letters.
    EXPECT_EQ(inkIn(*firstImage, split + 4, 60, 240, 160), 0);
    // Both texts themselves are drawn in full, white over their shadows.
    for (const auto& image : {bothImage, firstImage}) {
        int white = 0;
        for (int y = 0; y < 60; ++y) {
            // Only the second run is counted, right of the split, where a shadow painted over it
            // would darken the white.
            for (int x = split; x < 240; ++x) white += image->pixel(x, y) == 0xFFFFFFFF ? 1 : 0;
        }
        EXPECT_GT(white, 50);
    }
    keepOnFailure(*bothImage, "text-shared-shadow");
    keepOnFailure(*firstImage, "text-own-shadow");
}

TEST(AttributedString, RunsKeepTheirOwnColours) {
    AttributedString text("AAA", look(30, Color(1, 0, 0, 1)));
    text.append("AAA", look(30, Color(0, 0, 1, 1)));
    EXPECT_EQ(text.string(), "AAAAAA");
    const auto image = rendered(text, 200, 60);
    int red = 0;
    int blue = 0;
    // Both start outside the image's columns 0 to 199, so the first matching pixel replaces them.
    int rightmostRed = -1;
    int leftmostBlue = 200;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            const unsigned p = image->pixel(x, y);
            if (p == kRedPixel) {
                ++red;
                rightmostRed = std::max(rightmostRed, x);
            }
            if (p == kBluePixel) {
                ++blue;
                leftmostBlue = std::min(leftmostBlue, x);
            }
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
    // Compares extremes over all rows, so the runs must lie side by side in the order they were
    // added, with no solid pixels overlapping.
    EXPECT_LT(rightmostRed, leftmostBlue);
    keepOnFailure(*image, "text-runs");
}

}  // namespace
