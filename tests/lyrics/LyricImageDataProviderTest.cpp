/*
 * Renders lyric text through the image provider and checks the bitmaps pixel by pixel, along with
 * the sizes and merged attributes behind them. A test sets a list of styles under a draw kind,
 * asks the provider for the measured size of a text, and passes that size back as the box to
 * render into. The screen's backing scale is shared by the whole program, so tests that change it
 * do so through a guard that resets it.
 */
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/EdgeLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/draw/LyricImageDataProvider.h"
#include "lyrics/draw/ShadowLyricStyle.h"

#include "platform/graphics/AttributedString.h"
#include "platform/view/Screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const plat::Color kRedInk(1, 0, 0, 1);
const plat::Color kBlueInk(0, 0, 1, 1);

/// The main screen at another backing scale for the test's lifetime.
class ScreenScale {
public:
    // Must be made before the provider under test, which reads the scale when it is constructed.
    explicit ScreenScale(double scale) { plat::Screen::mainScreen()->setBackingScaleFactor(scale); }
    ~ScreenScale() { plat::Screen::reset(); }
    ScreenScale(const ScreenScale&) = delete;
    ScreenScale& operator=(const ScreenScale&) = delete;
};

// One pixel split into its 8-bit channels, alpha taken from the top byte.
struct Argb {
    unsigned a, r, g, b;
};
Argb at(const plat::Image& image, int x, int y) {
    const unsigned p = image.pixel(x, y);
    return {p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
}
// The alpha floor keeps transparent pixels, whose colour channels may be zero too, from counting
// as dark ink.
bool isDark(Argb p) { return p.a > 0x40 && p.r < 0x50 && p.g < 0x50 && p.b < 0x50; }
// Full opacity leaves out the antialiased rim, so a core pixel lies inside a glyph.
bool isWhiteCore(Argb p) { return p.a == 0xFF && p.r > 0xF0 && p.g > 0xF0 && p.b > 0xF0; }

/// Counts a style's calls, to see when the provider merges.
class CountingStyle : public BaseLyricStyle {
public:
    // The stroke width key is one the font and colour styles do not supply, so this style does not
    // disturb theirs.
    std::optional<LyricAttributeKeys> getAttributeKeys() const override {
        return LyricAttributeKeys{NSStrokeWidthAttributeName};
    }
    std::optional<LyricAttributeValues> getAttributeValues(plat::Size, bool) override {
        ++calls;
        return LyricAttributeValues{-2.0};
    }
    int calls = 0;
};

constexpr const char* kLine = "Plimo 星光 Hold";

/// A white line of the given styles, rendered into its measured box.
std::shared_ptr<plat::Image> render(LyricStyleList extra) {
    LyricImageDataProvider provider;
    LyricStyleList styles{
        std::make_shared<FontLyricStyle>(plat::Font::boldSystemFont(40)),
        std::make_shared<ColorLyricStyle>(std::vector{plat::Color::white()}, std::vector<plat::Color>{})};
    // The extra styles come after font and colour, so they would win over them for a shared key.
    styles.insert(styles.end(), extra.begin(), extra.end());
    provider.setStyles(std::move(styles), "nodraw");
    return provider.createLyricImage(kLine, "nodraw", provider.getWordSize(kLine, "nodraw"));
}

TEST(LyricImageDataProviderTest, EmptyOrUnusableBoxesGiveTheSpaceImage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    LyricImageDataProvider provider;
    provider.setStyles({std::make_shared<FontLyricStyle>()}, "nodraw");
    ASSERT_EQ(provider.spaceImage()->pixelWidth(), 1);
    ASSERT_EQ(provider.spaceImage()->pixelHeight(), 1);
    EXPECT_EQ(provider.spaceImage()->pixel(0, 0), 0u);
    // Zero, negative, NaN and infinite sides are refused in either direction. 0.4 is positive but
    // still does not amount to one whole pixel.
    for (const plat::Size size :
         {plat::Size{0, 20}, plat::Size{100, 0}, plat::Size{-5, 20}, plat::Size{100, -1}, plat::Size{nan, 20},
          plat::Size{100, nan}, plat::Size{infinity, 20}, plat::Size{100, -infinity}, plat::Size{0.4, 20}}) {
        // Compares pointers: the shared space image itself comes back, not a new blank one.
        EXPECT_EQ(provider.createLyricImage("words", "nodraw", size), provider.spaceImage())
            << size.width << " x " << size.height;
    }
}

TEST(LyricImageDataProviderTest, ImageHasTheWholePixelsOfTheBoxAtTheScaleReadOnce) {
    const ScreenScale retina(2);
    LyricImageDataProvider provider;
    // Changed after the provider was made; the provider must go on using 2.
    plat::Screen::mainScreen()->setBackingScaleFactor(1);
    EXPECT_EQ(provider.scale(), 2);
    const auto image = provider.createLyricImage("words", "never set", {100.6, 20.2});
    // 100.6 x 2 is 201.2 and 20.2 x 2 is 40.4, both cut down to whole pixels. The image's size is
    // given in those pixels, not in points. A draw kind without styles still renders.
    EXPECT_EQ(image->pixelWidth(), 201);
    EXPECT_EQ(image->pixelHeight(), 40);
    EXPECT_EQ(image->size(), (plat::Size{201, 40}));
}

TEST(LyricImageDataProviderTest, BoxesPastTheBitmapLimitRenderAtTheLargestScaleThatFits) {
    const ScreenScale retina(2);
    LyricImageDataProvider provider;
    provider.setStyles({std::make_shared<FontLyricStyle>(plat::Font::systemFont(20))}, "nodraw");

    // At scale 2 this would be 80000 pixels wide. Fitting 16384 takes a scale of about 0.41, and
    // 30 x 0.4096 is 12.288, hence 12 rows. One pixel of slack is left for rounding of the width.
    const auto wide = provider.createLyricImage("a very long line", "nodraw", {40000, 30});
    EXPECT_LE(wide->pixelWidth(), 16384);
    EXPECT_GE(wide->pixelWidth(), 16383);
    EXPECT_EQ(wide->pixelHeight(), 12);
    EXPECT_EQ(wide->size(), (plat::Size{static_cast<double>(wide->pixelWidth()), 12}));

    // Here neither side passes the width limit after scaling by 1, but the memory does: at 4 bytes
    // a pixel, 64 MiB holds 4096 x 4096, so the scale has to fall to about 0.455. The lower bound
    // makes sure that it does not fall further than needed.
    const auto large = provider.createLyricImage("an absurd font", "nodraw", {9000, 9000});
    const std::int64_t bytes = std::int64_t{4} * large->pixelWidth() * large->pixelHeight();
    EXPECT_LE(bytes, std::int64_t{64} << 20);
    EXPECT_GT(bytes, std::int64_t{63} << 20);
    EXPECT_NEAR(large->pixelWidth(), large->pixelHeight(), 1);
}

TEST(LyricImageDataProviderTest, LaterStylesOverwriteEarlierKeysAndMissingListsAreEmpty) {
    LyricImageDataProvider provider;
    const plat::Font small = plat::Font::systemFont(12);
    const plat::Font large = plat::Font::systemFont(30);
    // Five styles give two keys: the second font and colour overwrite the first, and the base
    // style between them adds nothing.
    const LyricStyleList styles{std::make_shared<FontLyricStyle>(small),
                                std::make_shared<ColorLyricStyle>(std::vector{kRedInk}, std::vector<plat::Color>{}),
                                std::make_shared<BaseLyricStyle>(), std::make_shared<FontLyricStyle>(large),
                                std::make_shared<ColorLyricStyle>(std::vector{kBlueInk}, std::vector<plat::Color>{})};
    provider.setStyles(styles, "draw");
    EXPECT_EQ(provider.getStyles("draw"), styles);
    const LyricAttributes& attributes = provider.getStyle("draw");
    EXPECT_EQ(attributes.size(), 2u);
    EXPECT_EQ(std::get<plat::Font>(attributes.at(std::string(NSFontAttributeName))), large);
    EXPECT_EQ(std::get<plat::Color>(attributes.at(std::string(NSForegroundColorAttributeName))), kBlueInk);

    provider.setStyles({}, "empty");
    EXPECT_TRUE(provider.getStyle("empty").empty());
    // Asking for a kind that was never set is allowed and gives an empty result, the same as a
    // kind set to an empty list.
    EXPECT_TRUE(provider.getStyle("never set").empty());
    EXPECT_TRUE(provider.getStyles("never set").empty());
}

TEST(LyricImageDataProviderTest, WordHeightLeavesOutTheRoomAboveTheGlyphs) {
    LyricImageDataProvider provider;
    const plat::Font font = plat::Font::systemFont(40);
    auto gradient = std::make_shared<ColorLyricStyle>(std::vector{kRedInk, kBlueInk}, std::vector<plat::Color>{});
    provider.setStyles({std::make_shared<FontLyricStyle>(font), gradient}, "nodraw");

    plat::TextAttributes look;
    look.font = font;
    // The expected height is worked out as the provider should do it: the line height of a fixed
    // sample text, less the font's ascent and descent, is the room above the glyphs. The float
    // casts and truncations matter, since the result is compared for exact equality.
    const double lineHeight = std::trunc(plat::AttributedString("HelloPlimo", look).size().height);
    const float offset = static_cast<float>(lineHeight) -
                         (std::fabs(static_cast<float>(font.descender())) + static_cast<float>(font.ascender()));
    const plat::Size measured = plat::AttributedString("歌词 words", look).size();
    EXPECT_EQ(provider.getWordSize("歌词 words", "nodraw"),
              (plat::Size{std::trunc(measured.width), std::trunc(measured.height - offset)}));
    // The gradient was made for the glyph height.
    EXPECT_EQ(gradient->height(), static_cast<std::int64_t>(lineHeight - offset));
    EXPECT_GT(gradient->height(), 0);
}

TEST(LyricImageDataProviderTest, AttributesAreMergedOnceUntilTheStylesAreSetAgain) {
    LyricImageDataProvider provider;
    auto counting = std::make_shared<CountingStyle>();
    provider.setStyles({std::make_shared<FontLyricStyle>(plat::Font::systemFont(20)), counting}, "nodraw");
    // The first use merges the attributes; getStyle and createLyricImage after it must reuse the
    // result.
    const double smallHeight = provider.getWordSize("Plimo", "nodraw").height;
    provider.getStyle("nodraw");
    provider.createLyricImage("Plimo", "nodraw", {80, 30});
    // Once at height 0 and once at the glyph height.
    EXPECT_EQ(counting->calls, 2);

    // Setting styles again has to discard the merged attributes, or the old font would stay. The
    // next request then merges anew, with two more calls to the style.
    provider.setStyles({std::make_shared<FontLyricStyle>(plat::Font::systemFont(40)), counting}, "nodraw");
    EXPECT_EQ(std::get<plat::Font>(provider.getStyle("nodraw").at(std::string(NSFontAttributeName))),
              plat::Font::systemFont(40));
    EXPECT_EQ(counting->calls, 4);
    // The font size doubled, so the height should nearly double; 1.5 leaves room for truncation.
    EXPECT_GT(provider.getWordSize("Plimo", "nodraw").height, 1.5 * smallHeight);
}

TEST(LyricImageDataProviderTest, EdgeStyleOutlinesWhiteGlyphsInDarkPixels) {
    const auto plain = render({});
    // A negative stroke width strokes and fills, so the white inside of the glyphs stays. A
    // positive one would leave only outlines.
    const auto edged = render({std::make_shared<EdgeLyricStyle>(-6, plat::Color::black())});
    // The pixels are compared by position, which needs both images to have the same size.
    ASSERT_EQ(plain->size(), edged->size());
    int rowsWithGlyphs = 0;
    int darkPixels = 0;
    for (int y = 0; y < edged->pixelHeight(); ++y) {
        // The first inked pixel of a row that reaches a white core is the
        // outline's, left of the core.
        int firstInk = -1;
        int firstCore = -1;
        for (int x = 0; x < edged->pixelWidth(); ++x) {
            const Argb p = at(*edged, x, y);
            // The plain line is the control: without an edge style it has no dark pixel, so dark
            // pixels in the other image come from the outline.
            EXPECT_FALSE(isDark(at(*plain, x, y))) << x << ", " << y;
            if (isDark(p)) ++darkPixels;
            if (firstInk < 0 && p.a > 0x80) firstInk = x;
            if (firstCore < 0 && isWhiteCore(p)) firstCore = x;
        }
        // Rows above, below or between strokes, and rows with outline only, have no core to
        // compare with.
        if (firstCore < 0) continue;
        ++rowsWithGlyphs;
        // A core pixel is itself ink, so firstInk is set by now and can at most equal firstCore.
        // Equality would mean that the fill begins without an outline.
        EXPECT_LT(firstInk, firstCore) << "row " << y;
        EXPECT_TRUE(isDark(at(*edged, firstInk, y))) << "row " << y;
    }
    EXPECT_GT(rowsWithGlyphs, 10);
    EXPECT_GT(darkPixels, 200);
}

TEST(LyricImageDataProviderTest, ShadowDarkensPixelsNextToTheGlyphs) {
    const auto plain = render({});
    // With a zero offset the shadow spreads evenly around the glyphs, so it shows beyond them on
    // all sides.
    const auto shadowed = render({std::make_shared<ShadowLyricStyle>(plat::Color::black(), 3.0, plat::Size{})});
    ASSERT_EQ(plain->size(), shadowed->size());
    int darkened = 0;
    int whiteCores = 0;
    for (int y = 0; y < plain->pixelHeight(); ++y) {
        for (int x = 0; x < plain->pixelWidth(); ++x) {
            const Argb before = at(*plain, x, y);
            const Argb after = at(*shadowed, x, y);
            EXPECT_FALSE(isDark(before)) << x << ", " << y;
            // Counts only pixels that were fully transparent before, which leaves out glyph edges
            // darkened by blending.
            if (before.a == 0 && after.a > 0x20 && after.r < 0x20) ++darkened;
            // The shadow has to lie behind the glyphs: their cores stay white.
            if (isWhiteCore(before) && isWhiteCore(after)) ++whiteCores;
        }
    }
    EXPECT_GT(darkened, 100);
    EXPECT_GT(whiteCores, 100);
}

TEST(LyricImageDataProviderTest, GradientColourRunsDownTheGlyphs) {
    LyricImageDataProvider provider;
    provider.setStyles({std::make_shared<FontLyricStyle>(plat::Font::boldSystemFont(60)),
                        std::make_shared<ColorLyricStyle>(std::vector{kRedInk, kBlueInk}, std::vector<plat::Color>{})},
                       "nodraw");
    const auto image = provider.createLyricImage("HHH", "nodraw", provider.getWordSize("HHH", "nodraw"));
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image->pixelHeight(); ++y) {
        for (int x = 0; x < image->pixelWidth(); ++x) {
            // Antialiased pixels are passed over, so top and bottom are the first and last rows
            // with solid ink, where the colour can be read without blending.
            if (at(*image, x, y).a != 0xFF) continue;
            if (top < 0) top = y;
            bottom = y;
        }
    }
    ASSERT_GE(top, 0);
    auto inkOfRow = [&](int y) {
        for (int x = 0; x < image->pixelWidth(); ++x) {
            if (at(*image, x, y).a == 0xFF) return at(*image, x, y);
        }
        // Not reached for top and bottom, since each is a row in which a solid pixel was found.
        return Argb{};
    };
    const Argb upper = inkOfRow(top);
    const Argb lower = inkOfRow(bottom);
    // The first gradient colour belongs at the top. Only the stronger channel is compared, as the
    // outermost rows may already be slightly mixed.
    EXPECT_GT(upper.r, upper.b);
    EXPECT_GT(lower.b, lower.r);
}

}  // namespace
