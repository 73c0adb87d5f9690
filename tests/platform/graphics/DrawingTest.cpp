/*
 * Draws small scenes with the graphics classes and compares single pixels, or the answers of the
 * calls themselves, with values worked out by hand. The drawing tests share one path: paint
 * through the context of a BitmapContext, take the result with makeImage, then probe it with a
 * PixelCheck. Probes count pixels from the top left, while an unflipped context has y up from the
 * bottom, so a rectangle at y 0 shows in the last rows. Path containment, the alpha blur and the
 * stack of current contexts are checked without that path or alongside it.
 */
#include "../view/PixelCheck.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/ShadowBlur.h"
#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"

#include <gtest/gtest.h>

#include <numbers>
#include <thread>

using plat::BitmapContext;
using plat::Color;
using plat::CompositeOperation;
using plat::GraphicsContext;
using plat::Path;
using plat::Rect;

namespace {

// Packed as alpha, red, green, blue from the high byte down. These three are fully opaque; an
// expected value of 0 means a pixel left or made transparent.
constexpr unsigned kRed = 0xFFFF0000;
constexpr unsigned kGreen = 0xFF00FF00;
constexpr unsigned kBlue = 0xFF0000FF;

// 4 x 2 pixels: the top row red, the bottom row blue, and the top-left
// pixel green, so any mirroring or turning shows.
std::shared_ptr<plat::Image> markedImage() {
    auto image = std::make_shared<plat::Image>(plat::Size{4, 2}, 1);
    auto* top = reinterpret_cast<std::uint32_t*>(image->data());
    // The second row is found through the stride, as rows may be longer than their pixels.
    auto* bottom = reinterpret_cast<std::uint32_t*>(image->data() + image->stride());
    for (int x = 0; x < 4; ++x) {
        top[x] = kRed;
        bottom[x] = kBlue;
    }
    // Has to follow the loop, which paints this pixel red too.
    top[0] = kGreen;
    // The pixels were written directly, so the image must be told before it is drawn from.
    image->markDirty();
    return image;
}

TEST(BitmapContext, UnflippedHasYUpAndFlippedYDown) {
    for (const bool flipped : {false, true}) {
        BitmapContext bitmap(10, 10, flipped);
        bitmap.context().setFillColor(Color(1, 0, 0, 1));
        bitmap.context().fillRect({0, 0, 10, 3});
        // The size given here is the logical one: the image reports 5 × 5, yet the probes below
        // still reach row 8 of its 10 × 10 pixels.
        const auto image = bitmap.makeImage({5, 5});
        EXPECT_EQ(image->size(), (plat::Size{5, 5}));
        test::PixelCheck check(*image, flipped ? "bitmap-flipped" : "bitmap-unflipped");
        // The bar covers y 0..3. With y up that is rows 7..9, so row 8 is red and row 1 empty;
        // flipped, it is rows 0..2 and the two swap.
        check.expect(5, flipped ? 1 : 8, kRed);
        check.expect(5, flipped ? 8 : 1, 0);
    }
}

TEST(ImageDraw, StandsUprightUnlessAFlippedContextIsNotRespected) {
    struct Case {
        const char* name;
        bool flipped;
        bool respectFlipped;
        bool upsideDown;
    };
    // Only the last case turns the image over: it takes both a flipped context and a draw that
    // does not respect it.
    for (const Case& c : {Case{"unflipped", false, false, false}, Case{"unflipped-respecting", false, true, false},
                          Case{"flipped-respecting", true, true, false}, Case{"flipped-ignored", true, false, true}}) {
        BitmapContext bitmap(8, 4, c.flipped);
        // The empty source rectangle stands for the whole image. Its 4 × 2 pixels fill 8 × 4, so
        // each becomes a 2 × 2 block: column 6 shows image column 3, and row 3 shows the image's
        // bottom row.
        markedImage()->draw(bitmap.context(), {0, 0, 8, 4}, {}, CompositeOperation::sourceOver, 1, c.respectFlipped);
        const auto out = bitmap.makeImage({8, 4});
        test::PixelCheck check(*out, std::string("image-draw-") + c.name);
        check.expect(0, c.upsideDown ? 3 : 0, kGreen);
        check.expect(6, c.upsideDown ? 3 : 0, kRed);
        check.expect(6, c.upsideDown ? 0 : 3, kBlue);
    }
}

TEST(ImageDraw, FromRectFractionAndOperations) {
    const auto image = markedImage();
    BitmapContext bitmap(4, 4);
    GraphicsContext& context = bitmap.context();
    context.setFillColor(Color(1, 1, 1, 1));
    context.fillRect({0, 0, 4, 4});
    // The image's top half (y up from its bottom edge: 1…2) into the top.
    image->draw(context, {0, 2, 4, 2}, {0, 1, 4, 1}, CompositeOperation::sourceOver, 1, true);
    // Half-transparent copy over the bottom left; clear of the bottom right.
    image->draw(context, {0, 0, 2, 2}, {2, 0, 2, 1}, CompositeOperation::copy, 0.5, true);
    // Clear erases the white whatever the image holds, so the source does not matter here.
    image->draw(context, {2, 0, 2, 2}, {}, CompositeOperation::clear, 1, true);
    const auto out = bitmap.makeImage({4, 4});
    test::PixelCheck check(*out, "image-draw-operations");
    check.expect(0, 0, kGreen);
    // Row 1 is the lower row of the stretched top half. Blue here would mean that the image's
    // bottom row had been taken in as well.
    check.expect(3, 1, kRed);
    // The colour is written with blue at full strength, not multiplied by the alpha. Half of 255
    // is not a whole number, hence the tolerance of 1.
    check.expect(1, 3, 0x800000FF, 1);  // copy replaces the white, at half alpha
    check.expect(3, 3, 0);
}

TEST(Path, ContainsFollowsTheShape) {
    // Starting at the centre makes the arc a pie slice: a line runs out to the start of the arc,
    // and close() leads back to the centre.
    Path arc;
    arc.moveTo({0, 0});
    arc.arc({0, 0}, 10, 0, std::numbers::pi / 2, false);  // the quarter towards +y
    arc.close();
    Path clockwise;
    clockwise.moveTo({0, 0});
    // Same angles, other direction: from 0 the arc goes round through -y and -x to reach +y,
    // leaving out just the quarter that the first path covers.
    clockwise.arc({0, 0}, 10, 0, std::numbers::pi / 2, true);  // the other three quarters
    clockwise.close();
    struct Case {
        const char* name;
        Path path;
        plat::Point point;
        bool inside;
    };
    // The oval's centre is (100, 50) with radii 100 and 50. At (30, 50) the distance is 70 of 100,
    // so it is inside, where a circle of radius 50 would miss it. At (5, 5), 0.95² + 0.9² is about
    // 1.71, above 1 and so outside.
    const std::vector<Case> cases = {
        {"rect inside", Path::rect({0, 0, 10, 5}), {9, 4}, true},
        {"rect outside", Path::rect({0, 0, 10, 5}), {11, 4}, false},
        {"rounded corner cut", Path::roundedRect({0, 0, 20, 10}, 8, 4), {0.5, 0.5}, false},
        {"rounded edge kept", Path::roundedRect({0, 0, 20, 10}, 8, 4), {10, 0.5}, true},
        {"oval is an ellipse", Path::oval({0, 0, 200, 100}), {30, 50}, true},
        {"oval corner", Path::oval({0, 0, 200, 100}), {5, 5}, false},
        {"anticlockwise quarter", arc, {3, 3}, true},
        {"anticlockwise quarter, other side", arc, {-3, -3}, false},
        {"clockwise three quarters", clockwise, {-3, -3}, true},
        {"clockwise three quarters, skipped", clockwise, {3, 3}, false},
        {"empty", Path{}, {0, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.path.contains(c.point), c.inside) << c.name;
}

TEST(Drawing, ClipsToPathAndToImageMask) {
    BitmapContext bitmap(20, 20);
    GraphicsContext& context = bitmap.context();
    context.saveGraphicsState();
    context.clip(Path::oval({0, 0, 20, 20}));
    context.setFillColor(Color(0, 1, 0, 1));
    context.fillRect({0, 0, 20, 20});
    // Restoring drops the oval clip. Otherwise the mask would only narrow it further, since clips
    // intersect.
    context.restoreGraphicsState();
    // Only where the mask image is opaque: its bottom row is transparent.
    auto mask = std::make_shared<plat::Image>(plat::Size{2, 2}, 1);
    // Entries 0 and 1 are the top row, set to opaque black. The fill still comes out blue, as the
    // mask decides where paint lands and not its colour.
    reinterpret_cast<std::uint32_t*>(mask->data())[0] = 0xFF000000;
    reinterpret_cast<std::uint32_t*>(mask->data())[1] = 0xFF000000;
    mask->markDirty();
    context.saveGraphicsState();
    // The 2 × 2 mask is stretched over 20 × 20, so its rows meet at the middle. The probes at rows
    // 1 and 15 keep well away from that edge.
    context.clipToMask({0, 0, 20, 20}, *mask);
    context.setFillColor(Color(0, 0, 1, 1));
    context.fillRect({0, 0, 20, 20});
    context.restoreGraphicsState();

    const auto out = bitmap.makeImage({20, 20});
    test::PixelCheck check(*out, "clip-path-and-mask");
    check.expect(10, 1, kBlue);    // the mask's opaque top half
    check.expect(10, 15, kGreen);  // the oval below, no mask
    check.expect(0, 19, 0);        // outside the oval
}

TEST(Drawing, BlurSpreadsADotAlikeAlongRowsAndColumns) {
    constexpr int kSide = 25;
    // Three bytes wider than a row. They hold a marker value, so a blur that writes past the row's
    // end, or mixes the padding in, shows.
    constexpr int kStride = 28;
    constexpr int kCentre = 12;
    constexpr std::uint8_t kPadding = 7;
    std::vector<std::uint8_t> alpha(kSide * kStride, 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = kSide; x < kStride; ++x) alpha[y * kStride + x] = kPadding;
    }
    alpha[kCentre * kStride + kCentre] = 255;
    // Half-width 2, three passes: nothing reaches past 6 pixels.
    plat::blurAlpha(alpha.data(), kSide, kSide, kStride, 6);
    auto at = [&](int x, int y) { return static_cast<int>(alpha[y * kStride + x]); };

    EXPECT_GT(at(kCentre, kCentre), 0);
    EXPECT_LT(at(kCentre, kCentre), 255);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Rows and columns round in turn, so a transposed pixel may differ by one.
            EXPECT_NEAR(at(x, y), at(y, x), 1) << x << ", " << y;
            // The dot sits in the exact middle, column 12 of 0..24, so column x mirrors to 24 - x.
            // Both lie in the same row and must match exactly.
            EXPECT_EQ(at(x, y), at(2 * kCentre - x, y)) << x << ", " << y;
            // The larger of the two distances counts, because box passes along rows and columns
            // spread a dot into a square, not a disc.
            if (std::max(std::abs(x - kCentre), std::abs(y - kCentre)) > 6) {
                EXPECT_EQ(at(x, y), 0) << x << ", " << y;
            }
        }
        for (int x = kSide; x < kStride; ++x) EXPECT_EQ(alpha[y * kStride + x], kPadding);
    }
    for (int d = 1; d <= 6; ++d) EXPECT_LE(at(kCentre + d, kCentre), at(kCentre + d - 1, kCentre)) << d;
    // The loop above would also accept a flat plateau; this asks for a real fall within three
    // pixels.
    EXPECT_LT(at(kCentre + 3, kCentre), at(kCentre, kCentre));
}

TEST(Drawing, StrokeWidthShadowAndPatternColour) {
    BitmapContext bitmap(40, 40, true);
    GraphicsContext& context = bitmap.context();
    context.setStrokeColor(Color(1, 0, 0, 1));
    context.setLineWidth(4);
    // The line is centred on the square's edge: 4 wide around x 4 covers 2..6, and around y 4
    // likewise.
    context.stroke(Path::rect({4, 4, 10, 10}));
    context.saveGraphicsState();
    // The offset has y up even in this flipped context, so -10 moves the shadow down: the box at
    // (20, 2) casts it at (30, 12). With no blur its edges stay sharp.
    context.setShadow(plat::Shadow{Color(0, 0, 0, 1), 0, {10, -10}});
    context.setFillColor(Color(0, 1, 0, 1));
    context.fillRect({20, 2, 6, 6});
    context.restoreGraphicsState();
    // Tiles are 4 × 2 and start at the origin, so one begins at row 30. Column 4 starts the second
    // tile and is green again; row 31 is a tile's bottom row, blue.
    context.setFillColor(Color::patternOf(markedImage()));
    context.fillRect({0, 30, 8, 4});
    // Done last, so that it erases part of the stroke already drawn. It reaches x 10, which is why
    // (8, 4) is empty while (12, 4) on the same line stays red.
    context.setCompositeOperation(CompositeOperation::clear);
    context.fillRect({0, 0, 10, 6});

    const auto out = bitmap.makeImage({40, 40});
    test::PixelCheck check(*out, "stroke-shadow-pattern");
    check.expect(4, 9, kRed);  // on the line, 2 px either side
    check.expect(12, 4, kRed);
    check.expect(8, 4, 0);  // cleared
    check.expect(7, 9, 0);  // inside the square
    check.expect(22, 4, kGreen);
    check.expect(32, 14, 0xFF000000);  // the shadow, 10 right and 10 down on screen
    // A shadow moved right but not down would land here.
    check.expect(31, 4, 0);
    check.expect(0, 30, kGreen);  // the pattern repeats from the origin, upright
    check.expect(4, 30, kGreen);
    check.expect(5, 31, kBlue);
    EXPECT_TRUE(context.shadow() == std::nullopt);
}

TEST(Gradient, RedToBlueFromTopToBottomOfAFlippedContext) {
    constexpr int h = 16;
    BitmapContext bitmap(1, h, true);
    plat::Gradient({Color(1, 0, 0, 1), Color(0, 0, 1, 1)}, {0, 1}).drawLinear(bitmap.context(), {0, 0}, {0, h});
    const auto out = bitmap.makeImage({1, h});
    test::PixelCheck check(*out, "gradient");
    // A pixel takes the colour at about its centre, so the end rows are not pure: row 0 lies 0.5 /
    // 16 along, some 8 levels off red. Row 8 lies 8.5 / 16 along, about 7 levels off an even mix.
    // The tolerance of 20 covers both.
    check.expect(0, 0, kRed, 20);
    check.expect(0, h - 1, kBlue, 20);
    check.expect(0, h / 2, 0xFF800080, 20);

    // Unextended: nothing beyond the end points.
    BitmapContext partial(1, h, true);
    // The gradient runs over rows 4..7 only, so rows 1 and 12 must stay transparent and not take
    // on the end colours.
    plat::Gradient({Color(1, 0, 0, 1), Color(0, 0, 1, 1)}).drawLinear(partial.context(), {0, 4}, {0, 8});
    const auto cut = partial.makeImage({1, h});
    test::PixelCheck cutCheck(*cut, "gradient-unextended");
    cutCheck.expect(0, 1, 0);
    cutCheck.expect(0, 12, 0);
}

TEST(GraphicsContext, CurrentStackIsPerThreadAndStateRestores) {
    BitmapContext outer(2, 2);
    BitmapContext inner(2, 2);
    EXPECT_EQ(GraphicsContext::current(), nullptr);
    {
        const GraphicsContext::MakeCurrent a(outer.context());
        {
            const GraphicsContext::MakeCurrent b(inner.context());
            EXPECT_EQ(GraphicsContext::current(), &inner.context());
            // The new thread sees no current context even while inner is current on this one.
            // Joining at once keeps the check inside the lifetime of b.
            std::thread([] { EXPECT_EQ(GraphicsContext::current(), nullptr); }).join();
        }
        // Leaving the inner scope brings back the context that was current before it, not none.
        EXPECT_EQ(GraphicsContext::current(), &outer.context());
    }
    EXPECT_EQ(GraphicsContext::current(), nullptr);

    GraphicsContext& context = outer.context();
    context.setFillColor(Color(1, 0, 0, 1));
    context.saveGraphicsState();
    context.setFillColor(Color(0, 1, 0, 1));
    context.translate(1, 0);
    context.restoreGraphicsState();
    context.restoreGraphicsState();  // unmatched: ignored
    // Red shows that the fill colour was restored. Had the translation survived, the square would
    // land on the right pixel, (1, 1), instead of the left one.
    context.fillRect({0, 0, 1, 1});
    const auto out = outer.makeImage({2, 2});
    test::PixelCheck check(*out, "state-restore");
    check.expect(0, 1, kRed);
    check.expect(1, 1, 0);
}

TEST(Drawing, LayerTreeRendersIntoABitmapContext) {
    auto root = std::make_shared<plat::Layer>();
    auto child = std::make_shared<plat::Layer>();
    plat::Transaction::begin();
    // With actions disabled the values set below apply at once, so the render does not catch an
    // implicit animation under way.
    plat::Transaction::setDisableActions(true);
    root->setBounds({0, 0, 10, 10});
    root->setBackgroundColor(Color(0, 0, 1, 1));
    child->setBounds({0, 0, 5, 5});
    // The position is that of the layer's middle, so a 5 × 5 child placed at 2.5 covers 0..5 both
    // ways, the root's lower left quarter.
    child->setPosition({2.5, 2.5});
    child->setBackgroundColor(Color(1, 0, 0, 1));
    root->addSublayer(child);
    plat::Transaction::commit();

    BitmapContext bitmap(20, 20);
    // Doubles the 10 × 10 tree to fill the 20 × 20 pixels: the child takes columns 0..9 and rows
    // 10..19, and (15, 5) falls on the root alone.
    bitmap.context().scale(2, 2);
    root->renderInContext(bitmap.context());
    const auto out = bitmap.makeImage({10, 10});
    test::PixelCheck check(*out, "layer-into-context");
    check.expect(2, 18, kRed);  // the child at the bottom left (y up)
    check.expect(15, 5, kBlue);
}

}  // namespace
