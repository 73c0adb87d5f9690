/*
 * Renders small layer trees and views into bitmaps and checks single pixels of the result. A test
 * sets up a tree, calls renderLayer or renderView at some scale and usually passes the image to a
 * PixelCheck, which reports mismatches and writes the picture out when it is destroyed. The check
 * holds a reference, so the images it looks at are named locals declared before it. The fixture
 * keeps one transaction with actions disabled open around each test.
 */
#include "PixelCheck.h"
#include "platform/controls/ProgressIndicator.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/Transaction.h"
#include "platform/view/View.h"
#include "platform/view/ViewRenderer.h"
#include "support/TempDir.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

using plat::Color;
using plat::Layer;
using plat::Rect;

// Pixels compare as 0xAARRGGBB with the colour not multiplied by alpha: half-opaque red is
// expected as 0x80FF0000 further down.
constexpr unsigned kRed = 0xFFFF0000;
constexpr unsigned kGreen = 0xFF00FF00;
constexpr unsigned kBlue = 0xFF0000FF;
constexpr unsigned kClear = 0;

const Color red{1, 0, 0, 1};
const Color green{0, 1, 0, 1};
const Color blue{0, 0, 1, 1};

/// Rendering reads the model; no change here should animate.
class Rendering : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is set after begin() so that it belongs to this transaction, which stays open
        // until TearDown commits it.
        plat::Transaction::begin();
        plat::Transaction::setDisableActions(true);
    }
    void TearDown() override { plat::Transaction::commit(); }
};

/// A bitmap whose left half is green and right half red, `w` x `h` pixels.
std::shared_ptr<plat::Image> halves(int w, int h) {
    // At scale 1 a point is a pixel, so the rectangles below can use w and h directly.
    auto image = std::make_shared<plat::Image>(plat::Size{double(w), double(h)}, 1);
    cairo_t* cr = cairo_create(image->surface());
    cairo_set_source_rgb(cr, 0, 1, 0);
    // Dividing by 2.0 keeps the split in the middle for odd widths too: 5 gives 2.5 and not 2.
    cairo_rectangle(cr, 0, 0, w / 2.0, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, w / 2.0, 0, w / 2.0, h);
    cairo_fill(cr);
    // Ends the drawing context and its hold on the surface; the surface itself stays with the
    // image.
    cairo_destroy(cr);
    return image;
}

TEST_F(Rendering, RoundedBorderedLayerAtScaleTwo) {
    Layer layer;
    layer.setBounds({0, 0, 20, 20});
    layer.setBackgroundColor(red);
    layer.setBorderColor(blue);
    layer.setBorderWidth(2);
    layer.setCornerRadius(6);
    const plat::Image image = plat::renderLayer(layer, 2);
    // 20 points at scale 2 make 40 pixels. The probes below are in pixels and count on this size,
    // so a mismatch ends the test.
    ASSERT_EQ(image.pixelWidth(), 40);
    test::PixelCheck check(image, "rounded_bordered");
    check.expect(20, 20, kRed);
    check.expect(1, 20, kBlue);  // the 2-point border is 4 pixels
    check.expect(38, 20, kBlue);
    check.expect(20, 2, kBlue);
    // The left border fills columns 0 to 3, so column 5 already shows the background.
    check.expect(5, 20, kRed);
    check.expect(0, 0, kClear);  // outside the rounded corner
    check.expect(39, 39, kClear);
    // The radius of 6 points is 12 pixels around the centre (12, 12). The middle of this pixel is
    // about 13.4 pixels away, so it is still outside the curve.
    check.expect(2, 2, kClear);
}

TEST_F(Rendering, ContentsWithGravityRightAndAContentsRectangle) {
    Layer layer;
    layer.setBounds({0, 0, 30, 10});
    layer.setContents(halves(10, 10));
    layer.setContentsGravity("right");
    layer.setContentsRect({0.5, 0, 0.5, 1});  // the red half, 5 x 10
    const plat::Image image = plat::renderLayer(layer, 1);
    test::PixelCheck check(image, "contents_right");
    check.expect(2, 5, kClear);
    // The red half is drawn unscaled, 5 wide, against the right edge of the 30-point layer. It
    // covers x 25 to 30, so 24 is empty and 26 is red.
    check.expect(24, 5, kClear);
    check.expect(26, 5, kRed);
    check.expect(29, 0, kRed);
    check.expect(29, 9, kRed);

    // With the whole picture stretched from 10 to 30 points, the colour change moves from x 5 to x
    // 15. The probes at 13 and 16 keep away from the columns where scaling may blend the two.
    layer.setContentsRect({0, 0, 1, 1});
    layer.setContentsGravity("resize");
    const plat::Image stretched = plat::renderLayer(layer, 1);
    test::PixelCheck whole(stretched, "contents_resize");
    whole.expect(2, 5, kGreen);
    whole.expect(13, 5, kGreen);
    whole.expect(16, 5, kRed);
}

TEST_F(Rendering, MaskClipsByAlphaAndOpacityAppliesToTheGroup) {
    Layer layer;
    layer.setBounds({0, 0, 20, 10});
    layer.setBackgroundColor(green);
    auto mask = std::make_shared<Layer>();
    mask->setFrame({0, 0, 10, 10});
    // A mask works through its alpha, so opaque black shows the content from x 0 to 10 and hides
    // the rest.
    mask->setBackgroundColor(Color::black());
    layer.setMask(mask);
    auto child = std::make_shared<Layer>();
    child->setFrame({5, 0, 10, 10});
    child->setBackgroundColor(red);
    layer.addSublayer(child);
    const plat::Image image = plat::renderLayer(layer, 1);
    test::PixelCheck check(image, "mask");
    check.expect(2, 5, kGreen);
    check.expect(7, 5, kRed);
    // The child reaches to x 15, so an empty pixel here shows that the mask clips sublayers as
    // well as the layer's own background.
    check.expect(12, 5, kClear);

    layer.setMask(nullptr);
    // The tree is composed first and faded once, which gives alpha 0x80 with or without an
    // overlap. Fading each layer by itself would give 0.75 where red lies over green.
    layer.setOpacity(0.5);
    const plat::Image faded = plat::renderLayer(layer, 1);
    test::PixelCheck half(faded, "opacity_group");
    half.expect(7, 5, 0x80FF0000, 1);  // red over green as one group: no green shows through
    half.expect(17, 5, 0x8000FF00, 1);
}

TEST_F(Rendering, SublayersByZPositionAndHiddenSkipped) {
    Layer layer;
    layer.setBounds({0, 0, 10, 10});
    auto top = std::make_shared<Layer>();
    top->setFrame({0, 0, 10, 10});
    top->setBackgroundColor(blue);
    top->setZPosition(1);
    auto bottom = std::make_shared<Layer>();
    bottom->setFrame({0, 0, 10, 10});
    bottom->setBackgroundColor(red);
    // The blue layer is added first, so by order of adding red would cover it; its z position of 1
    // has to win.
    layer.addSublayer(top);
    layer.addSublayer(bottom);
    const plat::Image ordered = plat::renderLayer(layer, 1);
    // The temporary check ends with this statement. The image still needs a name, because the
    // check refuses a temporary one.
    test::PixelCheck(ordered, "z_order").expect(5, 5, kBlue);
    top->setHidden(true);
    const plat::Image withHidden = plat::renderLayer(layer, 1);
    test::PixelCheck(withHidden, "hidden").expect(5, 5, kRed);
    top->setHidden(false);
    top->setTransform(plat::Transform::scale(0.5));  // about the centre: covers 2.5 … 7.5
    const plat::Image scaled = plat::renderLayer(layer, 1);
    test::PixelCheck check(scaled, "transform");
    check.expect(5, 5, kBlue);
    check.expect(1, 1, kRed);
}

TEST_F(Rendering, ALayerOrPictureSqueezedToNothingLeavesLaterDrawingAlone) {
    Layer layer;
    layer.setBounds({0, 0, 10, 10});
    auto squeezed = std::make_shared<Layer>();
    squeezed->setFrame({0, 0, 10, 10});
    squeezed->setBackgroundColor(blue);
    // A scale of zero has no inverse, and cairo puts a context that is given such a matrix into an
    // error state in which further drawing is ignored. The green layer shows whether the renderer
    // avoids that.
    squeezed->setTransform(plat::Transform::scale(0));
    auto emptyPicture = std::make_shared<Layer>();
    // Fitting a 4-point-wide picture into a width of 0 leads to a zero scale as well.
    emptyPicture->setFrame({0, 0, 0, 10});
    emptyPicture->setContents(halves(4, 4));
    auto after = std::make_shared<Layer>();
    after->setFrame({0, 0, 10, 10});
    after->setBackgroundColor(green);
    // The higher z position makes this layer the last one drawn, after both degenerate ones.
    after->setZPosition(1);
    layer.addSublayer(squeezed);
    layer.addSublayer(emptyPicture);
    layer.addSublayer(after);
    const plat::Image drawn = plat::renderLayer(layer, 1);
    test::PixelCheck(drawn, "squeezed").expect(5, 5, kGreen);
}

TEST_F(Rendering, FadedGroupKeepsSublayersOutsideItsBounds) {
    Layer root;
    root.setBounds({0, 0, 30, 10});
    auto faded = std::make_shared<Layer>();
    faded->setFrame({0, 0, 10, 10});
    // Fading draws the layer and its sublayers as a group. The sublayer lies at x 10 to 20, beyond
    // this layer's own 0 to 10, so a group cropped to the layer's bounds would lose it.
    faded->setOpacity(0.5);
    auto outside = std::make_shared<Layer>();
    outside->setFrame({10, 0, 10, 10});
    outside->setBackgroundColor(red);
    faded->addSublayer(outside);
    root.addSublayer(faded);
    const plat::Image image = plat::renderLayer(root, 1);
    test::PixelCheck check(image, "group_extent");
    check.expect(15, 5, 0x80FF0000, 1);
    check.expect(25, 5, kClear);
}

/// Fills its bounds' lower-left quarter green, in its own coordinates.
class QuarterView : public plat::View {
public:
    QuarterView(const Rect& frame, bool flipped) : View(frame), flipped_(flipped) {}
    bool isFlipped() const override { return flipped_; }
    void draw(plat::GraphicsContext& context, const Rect&) override {
        const Rect b = bounds();
        cairo_set_source_rgb(context.cairo(), 0, 1, 0);
        // In a flipped context y grows downwards and the lower half starts at midY, 20 for a
        // 40-high view; otherwise it starts at minY. Asking the context and not flipped_ also
        // tests that the renderer sets the context up to match the view.
        const double y = context.isFlipped() ? b.midY() : b.minY();
        cairo_rectangle(context.cairo(), b.minX(), y, b.width() / 2, b.height() / 2);
        cairo_fill(context.cairo());
    }

private:
    bool flipped_;
};

TEST_F(Rendering, ViewsDrawInTheirOwnCoordinatesFlippedOrNot) {
    for (const bool flipped : {false, true}) {
        auto root = std::make_shared<QuarterView>(Rect{0, 0, 40, 40}, flipped);
        // The child is flipped the opposite way from its parent, so the renderer has to turn the
        // axis between the two.
        auto child = std::make_shared<QuarterView>(Rect{20, 0, 20, 20}, !flipped);
        // The layer's red background lies under what draw() paints, which makes the rest of the
        // child visible to the probes.
        child->setWantsLayer(true);
        child->layer()->setBackgroundColor(red);
        root->addSubview(child);
        const plat::Image image = plat::renderView(*root, 1);
        test::PixelCheck check(image, flipped ? "views_flipped" : "views");
        // Bitmap rows count from the top, so the lower half of the 40-pixel image is rows 20 to
        // 39.
        check.expect(5, 35, kGreen);  // the root's lower-left quarter, in bitmap rows
        check.expect(5, 5, kClear);
        // The child sits at the bottom right when the root is unflipped, the
        // top right when it is flipped; its own lower-left quarter is green.
        const int childTop = flipped ? 0 : 20;
        // The child's green quarter covers x 20 to 30 and its own rows 10 to 20. Here childTop 20
        // gives pixel (25, 35), while x 35 lies in the red part.
        check.expect(25, childTop + 15, kGreen);
        check.expect(35, childTop + 5, kRed);
        check.expect(35, childTop + 15, kRed);
        child->setHidden(true);
        const plat::Image withHidden = plat::renderView(*root, 1);
        // The root's own green ends at x 20, so nothing is left at this pixel once the child is
        // hidden.
        test::PixelCheck(withHidden, "views_hidden").expect(35, childTop + 5, kClear);
    }
}

TEST_F(Rendering, AColourControlsBrightnessLiftsTheLayerAndItsSublayersKeepingAlpha) {
    Layer layer;
    layer.setBounds({0, 0, 20, 10});
    layer.setBackgroundColor({0.2, 0.4, 0.6, 0.5});
    const auto sub = std::make_shared<Layer>();
    sub->setFrame({10, 0, 10, 10});
    sub->setBackgroundColor({1, 0, 0, 1});
    layer.addSublayer(sub);
    // Brightness is added to red, green and blue and the sum is limited to 0 … 1, while alpha
    // stays. Adding 0.5 to (0.2, 0.4, 0.6) gives 0.7, 0.9 and 1, or B3 E6 FF; the red sublayer
    // becomes (1, 0.5, 0.5), or FF8080. A blur filter leaves the pixels unchanged.
    const struct {
        const char* name;
        std::vector<plat::Filter> filters;
        unsigned left, right;
    } cases[] = {
        {"none", {}, 0x80336699, kRed},
        {"brightness_half", {{"CIColorControls", "controls", {{"inputBrightness", 0.5}}}}, 0x80B3E6FF, 0xFFFF8080},
        {"brightness_one", {{"CIColorControls", "controls", {{"inputBrightness", 1.0}}}}, 0x80FFFFFF, 0xFFFFFFFF},
        {"darker", {{"CIColorControls", "controls", {{"inputBrightness", -1.0}}}}, 0x80000000, 0xFF000000},
        {"only_a_record", {{"CIGaussianBlur", "blur", {{"inputRadius", 4.0}}}}, 0x80336699, kRed},
    };
    for (const auto& c : cases) {
        // Replaces the previous case's filters, so the cases do not add up.
        layer.setFilters(c.filters);
        const plat::Image image = plat::renderLayer(layer, 1);
        test::PixelCheck check(image, std::string("filter_") + c.name);
        // Multiplying by half alpha leaves about half the colour steps, and dividing again
        // enlarges the rounding error; hence a tolerance of 3 here against 1 for the opaque side.
        check.expect(5, 5, c.left, 3);  // premultiplied at half alpha
        check.expect(15, 5, c.right, 1);
    }
}

TEST_F(Rendering, ASpinnerDrawsDarkSpokesThatABrightnessFilterTurnsWhite) {
    auto spinner = std::make_shared<plat::ProgressIndicator>(Rect{0, 0, 32, 32});
    spinner->setStyle(plat::ProgressIndicator::Style::Spinning);
    spinner->setWantsLayer(true);
    // Counts dark and white pixels of the 32 by 32 rendering. Pixels less than about a quarter
    // opaque are skipped, which leaves out faint edges, and anything between dark and white counts
    // as neither.
    const auto spokes = [](const plat::Image& image) {
        int dark = 0, white = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const unsigned p = image.pixel(x, y);
                if ((p >> 24) < 0x40) continue;
                if ((p & 0xFFFFFF) == 0xFFFFFF) ++white;
                else if ((p & 0xFF) < 0x60) ++dark;
            }
        }
        return std::pair{dark, white};
    };
    const auto [dark, white] = spokes(plat::renderView(*spinner, 1));
    EXPECT_GT(dark, 40);
    EXPECT_EQ(white, 0);
    EXPECT_EQ(plat::renderView(*spinner, 1).pixel(16, 16), 0u);  // the hub is empty
    // Brightness 1 lifts every colour to white but keeps alpha, so the spokes must change from
    // dark to white and not vanish.
    spinner->layer()->setFilters({{"CIColorControls", "white", {{"inputBrightness", 1.0}}}});
    const auto [darkAfter, whiteAfter] = spokes(plat::renderView(*spinner, 1));
    EXPECT_EQ(darkAfter, 0);
    EXPECT_GT(whiteAfter, 40);
    // The test does not start the spinner, so it counts as stopped and must now leave no spokes.
    spinner->setDisplayedWhenStopped(false);
    EXPECT_EQ(spokes(plat::renderView(*spinner, 1)), (std::pair{0, 0}));
}

TEST_F(Rendering, WritesPng) {
    test::TempDir dir;
    Layer layer;
    layer.setBounds({0, 0, 4, 4});
    layer.setBackgroundColor(red);
    EXPECT_TRUE(plat::renderLayer(layer, 1).writePng(dir.path() / "out.png"));
    EXPECT_TRUE(std::filesystem::file_size(dir.path() / "out.png") > 0);
    // The folder "missing" does not exist and writePng does not create it, so the failure comes
    // back as false.
    EXPECT_FALSE(plat::renderLayer(layer, 1).writePng(dir.path() / "missing" / "out.png"));
}

}  // namespace
