/*
 * Renders shape, gradient and text layers to bitmaps and checks chosen pixels, and checks how
 * their properties animate. The drawing tests share a fixture that keeps a transaction with
 * actions disabled open around each test, so a setter takes effect at once. The animation test
 * stays outside that fixture because it needs implicit actions, and it drives time with a manual
 * clock. Text is tested twice: once through a hook that records what the layer passes on, once as
 * real ink in the picture.
 */
#include "PixelCheck.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextHooks.h"
#include "platform/layer/GradientLayer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/layer/TextLayer.h"
#include "platform/layer/Transaction.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using plat::Color;
using plat::Rect;

const Color kindsRed{1, 0, 0, 1};
const Color kindsBlue{0, 0, 1, 1};

/// Drawing checks read the model: nothing here animates.
class LayerKinds : public ::testing::Test {
protected:
    // The transaction stays open until TearDown commits it, so each setter in the test body runs
    // with actions off.
    void SetUp() override {
        plat::Transaction::begin();
        plat::Transaction::setDisableActions(true);
    }
    void TearDown() override { plat::Transaction::commit(); }
};

TEST_F(LayerKinds, AShapeFillsAndStrokesItsPath) {
    plat::ShapeLayer shape;
    shape.setBounds({0, 0, 20, 20});
    // The outer square spans 2 to 18 and the inner one 8 to 12. A point in the inner square lies
    // within both, an even count, so the even-odd rule leaves it empty.
    plat::Path path = plat::Path::rect({2, 2, 16, 16});
    path.append(plat::Path::rect({8, 8, 4, 4}));
    shape.setPath(path);
    shape.setFillColor(kindsRed);
    shape.setFillRule(plat::FillRule::EvenOdd);
    shape.setStrokeColor(kindsBlue);
    shape.setLineWidth(2);
    const plat::Image image = plat::renderLayer(shape, 1);
    test::PixelCheck check(image, "shape_fill_stroke");
    check.expect(5, 5, 0xFFFF0000);
    check.expect(10, 10, 0);  // the even-odd hole has no fill
    // A stroke of width 2 is centred on the edge at x 2 and covers 1 to 3, so this pixel is all
    // stroke. The pixel at (10, 10) stays clear of the inner stroke, which covers 7 to 9 and 11 to
    // 13.
    check.expect(2, 10, 0xFF0000FF);
    check.expect(0, 0, 0);
}

TEST_F(LayerKinds, AnOvalPathStaysInsideItsRectangle) {
    plat::ShapeLayer shape;
    shape.setBounds({0, 0, 20, 10});
    shape.setPath(plat::Path::oval({0, 0, 20, 10}));
    const plat::Image image = plat::renderLayer(shape, 1);
    test::PixelCheck check(image, "shape_oval");
    check.expect(10, 5, 0xFF000000);  // the default fill is black
    check.expect(0, 0, 0);
    check.expect(2, 5, 0xFF000000, 255);  // edge pixels are antialiased…
    check.expect(19, 9, 0);               // …but the corners stay clear
}

TEST_F(LayerKinds, AGradientRunsFromStartToEndAtItsLocations) {
    plat::GradientLayer gradient;
    gradient.setBounds({0, 0, 4, 100});
    gradient.setColors({kindsRed, kindsBlue});
    // Start and end are fractions of the bounds, so (0, 0) to (0, 1) runs from the bottom edge to
    // the top whatever the height is.
    gradient.setStartPoint({0, 0});
    gradient.setEndPoint({0, 1});
    const plat::Image even = plat::renderLayer(gradient, 1);
    {
        // y runs up in the layer; bitmap rows run down.
        test::PixelCheck check(even, "gradient_even");
        // The centre of row 99 is at y 0.5, already 0.5% along the gradient and about 1 of 255
        // away from pure red, hence the small allowance.
        check.expect(1, 99, 0xFFFF0000, 3);
        check.expect(1, 0, 0xFF0000FF, 3);
        check.expect(1, 50, 0xFF800080, 3);
    }
    // Row 60 is at y 39.5, or 0.395, before the first location; row 20 is at 0.795, past the last.
    // Both lie outside the blend and must be the pure end colours.
    gradient.setLocations({0.5, 0.6});
    const plat::Image placed = plat::renderLayer(gradient, 1);
    test::PixelCheck check(placed, "gradient_placed");
    check.expect(1, 60, 0xFFFF0000);  // below the first location: the first colour
    check.expect(1, 20, 0xFF0000FF);  // above the last: the last colour
}

TEST(LayerKindProperties, AnimateThroughTheirKeyPathsAndCountChanges) {
    test::ManualClockScope clock;
    auto shape = std::make_shared<plat::ShapeLayer>();
    const auto before = shape->changeCount();
    // The model value becomes white at once and counts as one change, while the action animates
    // only the presentation value.
    shape->setFillColor(Color::white());  // a plain layer: implicit action
    EXPECT_EQ(shape->changeCount(), before + 1);
    EXPECT_EQ(shape->fillColor(), Color::white());
    EXPECT_EQ(shape->animationKeys(), std::vector<std::string>{"fillColor"});
    clock.advance(0.125);
    const Color mid = std::get<Color>(*shape->presentationValue("fillColor"));
    // Wide bounds: the test needs a colour between black and white, not a particular timing curve.
    EXPECT_GT(mid.red, 0.1);
    EXPECT_LT(mid.red, 0.9);

    // A value of the wrong kind is refused and reported by the result; a number is accepted for
    // the same key.
    EXPECT_FALSE(shape->setValueForKeyPath("lineWidth", Color::white()));
    EXPECT_TRUE(shape->setValueForKeyPath("lineWidth", 3.0));
    EXPECT_EQ(shape->lineWidth(), 3);
    // Keys of other kinds of layer are unknown here.
    EXPECT_FALSE(shape->valueForKeyPath("fontSize"));

    auto text = std::make_shared<plat::TextLayer>();
    auto grow = std::make_shared<plat::BasicAnimation>("fontSize");
    grow->setFromValue(10.0);
    grow->setToValue(20.0);
    grow->setDuration(1);
    grow->setTimingFunction(plat::TimingFunction::linear());
    text->addAnimation(grow, "grow");
    clock.advance(0.5);
    // Linear from 10 to 20 over 1 second gives 15 after 0.5. An explicit animation leaves the
    // model alone, so the font size below is still its default of 36.
    EXPECT_DOUBLE_EQ(std::get<double>(*text->presentationValue("fontSize")), 15);
    EXPECT_EQ(text->fontSize(), 36);
    // Both layers drop their animations while the manual clock is still in place.
    shape->removeAllAnimations();
    text->removeAllAnimations();
}

TEST_F(LayerKinds, ATextLayerHandsItsStringToTheInstalledDrawing) {
    struct Drawn {
        std::string text;
        Rect rect;
        double size = 0;
        Color color;
        std::optional<plat::ParagraphStyle> paragraph;
    };
    // The hook below captures this list by reference, so the hook has to be removed before the
    // list goes out of scope.
    std::vector<Drawn> drawn;
    plat::setTextHooks(
        {{},
         [&](plat::GraphicsContext&, const plat::AttributedString& text, const Rect& rect, const plat::Font& font,
             const Color& color) {
             drawn.push_back({text.string(), rect, font.pointSize(), color, text.attributes().paragraph});
         }});
    plat::TextLayer layer;
    layer.setBounds({0, 0, 120, 30});
    layer.setFontSize(18);
    layer.setForegroundColor(kindsRed);
    layer.setAlignmentMode(plat::TextAlignment::left);
    layer.setTruncationMode(plat::TruncationMode::End);
    plat::renderLayer(layer, 1);
    EXPECT_TRUE(drawn.empty());  // nothing to draw yet
    layer.setString(plat::AttributedString("歌词 lyric"));
    // Rendered at scale 2, yet the recorded rectangle and font size stay in layer units: 120 by 30
    // and 18.
    plat::renderLayer(layer, 2);
    // Removed before the first ASSERT, which returns from the test on failure and would otherwise
    // leave a hook pointing at dead locals.
    plat::setTextHooks({});
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "歌词 lyric");
    EXPECT_EQ(drawn[0].rect, (Rect{0, 0, 120, 30}));
    EXPECT_EQ(drawn[0].size, 18);
    EXPECT_EQ(drawn[0].color, kindsRed);
    // Alignment and truncation are layer properties, but they reach the drawing hook as a
    // paragraph style in the string's attributes.
    EXPECT_EQ(drawn[0].paragraph, (plat::ParagraphStyle{.alignment = plat::TextAlignment::left,
                                                        .lineBreakMode = plat::LineBreakMode::truncateTail}));
}

/// Where a rendering holds ink (pixels at least half opaque), and whether
/// all of it is close to one colour.
struct InkSpan {
    // The value −1 means that no ink was found. A blank picture therefore also has inColor true,
    // and only the positions give it away.
    int left = -1;
    int right = -1;
    int bottom = -1;
    bool inColor = true;
};

// Columns are the outer loop, so the first inked pixel fixes the left edge and each later one can
// simply overwrite the right edge. The bottom needs a maximum because rows restart in every
// column.
InkSpan inkSpanOf(const plat::Image& image, unsigned rgb) {
    InkSpan span;
    for (int x = 0; x < image.pixelWidth(); ++x) {
        for (int y = 0; y < image.pixelHeight(); ++y) {
            const unsigned pixel = image.pixel(x, y);
            if ((pixel >> 24) < 0x80) continue;
            if (span.left < 0) span.left = x;
            span.right = x;
            span.bottom = std::max(span.bottom, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const int channel = static_cast<int>((pixel >> shift) & 0xFF);
                // With 0xFF0000 wanted, a red channel of 0xF7 is 8 off and still passes, while
                // 0xF6 is 9 off and fails.
                if (std::abs(channel - static_cast<int>((rgb >> shift) & 0xFF)) > 8) span.inColor = false;
            }
        }
    }
    return span;
}

TEST_F(LayerKinds, ATextLayerDrawsRealTextWhereItsAlignmentPutsIt) {
    plat::TextLayer layer;
    layer.setBounds({0, 0, 200, 30});
    layer.setFontSize(18);
    layer.setForegroundColor(kindsRed);
    layer.setString(plat::AttributedString("Lyric 歌词"));
    const plat::Size measured = plat::measureText(layer.string(), layer.font().withSize(18));
    const double width = measured.width;
    // These limits keep the three alignments apart. Below 150 wide, centred text starts beyond x
    // 25 and right-aligned text beyond 50, far more than the tolerance of 4 used below.
    ASSERT_GT(width, 40);
    ASSERT_LT(width, 150);
    struct Case {
        plat::TextAlignment alignment;
        double left, right;
    };
    for (const Case& c : {Case{plat::TextAlignment::left, 0, width}, Case{plat::TextAlignment::right, 200 - width, 200},
                          Case{plat::TextAlignment::center, 100 - width / 2, 100 + width / 2}}) {
        layer.setAlignmentMode(c.alignment);
        // Scale 1 makes one pixel one layer unit, so ink positions can be compared directly with
        // the measured width.
        const plat::Image image = plat::renderLayer(layer, 1);
        const InkSpan span = inkSpanOf(image, 0xFF0000);
        EXPECT_NEAR(span.left, c.left, 4) << static_cast<int>(c.alignment);
        EXPECT_NEAR(span.right, c.right, 4) << static_cast<int>(c.alignment);
        // From the top edge: rows run down in the bitmap, y up in the layer.
        EXPECT_LE(span.bottom, measured.height);
        EXPECT_TRUE(span.inColor);
    }
}

}  // namespace
