/*
 * Checks how a layer crossfades its contents from one picture to another, both in rendered pixels
 * and in the presented value. The fixture gives the layer a green background, so any transparency
 * left by a fade shows up as green. Tests set the old picture on the model, add a fade under a
 * key, move the manual clock and compare. The model keeps the old picture until a test sets the
 * new one itself.
 */
#include "PixelCheck.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Animation.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/Transaction.h"
#include "platform/runloop/RunLoop.h"
#include "support/ManualClockScope.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using plat::BasicAnimation;
using plat::FillMode;
using plat::Image;
using plat::Layer;
using plat::LayerContents;

// Destroying the context leaves the pixels in the image's surface. An alpha below 1 gives a
// picture that lets the background through.
std::shared_ptr<Image> solid(double r, double g, double b, double a = 1) {
    auto image = std::make_shared<Image>(plat::Size{8, 8}, 1);
    cairo_t* cr = cairo_create(image->surface());
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    return image;
}

/// The portrait page's change of background: "contents" to a picture over
/// half a second, kept when it ends.
std::shared_ptr<BasicAnimation> fadeTo(std::shared_ptr<Image> picture) {
    auto fade = std::make_shared<BasicAnimation>("contents");
    fade->setToValue(LayerContents{std::move(picture)});
    fade->setDuration(0.5);
    fade->setFillMode(FillMode::Forwards);
    fade->setRemovedOnCompletion(false);
    return fade;
}

class ContentsFade : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this, setting bounds and colour could start animations of their own and disturb
        // the pixels.
        plat::Transaction::withoutActions([&] {
            layer->setBounds({0, 0, 8, 8});
            layer->setBackgroundColor({0, 1, 0, 1});
        });
    }
    void TearDown() override {
        layer.reset();
        plat::AnimationTimer::shared().tick();
        plat::RunLoop::main().runOnce();
    }

    // One loop pass is enough here, since these tests read presented values and not queued
    // delegate calls.
    void advance(double seconds) {
        clock.advance(seconds);
        plat::RunLoop::main().runOnce();
    }
    unsigned pixel() { return plat::renderLayer(*layer, 1).pixel(4, 4); }

    test::ManualClockScope clock;
    std::shared_ptr<Layer> layer = std::make_shared<Layer>();
};

TEST_F(ContentsFade, HalfwayEachPixelIsTheEvenMixOfOldAndNewPicture) {
    // Old and new over a green background; every share is premultiplied.
    const struct {
        const char* name;
        std::shared_ptr<Image> from, to;
        // As 0xAARRGGBB over opaque green. In the last row half-clear red gives 0.5 × 0.5 = 0.25
        // red (0x40), blue gives 0.5 (0x80), and the remaining 0.25 of cover is green (0x40).
        unsigned halfway;
    } cases[] = {
        {"red to blue", solid(1, 0, 0), solid(0, 0, 1), 0xFF800080},
        {"nothing to blue: fades in over the background", nullptr, solid(0, 0, 1), 0xFF008080},
        {"red to nothing: fades out", solid(1, 0, 0), nullptr, 0xFF808000},
        {"half-clear red to blue", solid(1, 0, 0, 0.5), solid(0, 0, 1), 0xFF404080},
    };
    for (const auto& c : cases) {
        // The fade of the case before stays on the layer after it ends, so it has to be removed by
        // hand.
        layer->removeAllAnimations();
        layer->setContents(c.from);
        layer->addAnimation(fadeTo(c.to), "contentsAnimation");
        advance(0.25);
        {
            const Image image = plat::renderLayer(*layer, 1);
            test::PixelCheck check(image, std::string("fade-") + c.name);
            // Allows each channel to be off by a little for rounding.
            check.expect(4, 4, c.halfway, 2);
        }
        advance(0.3);  // over: filled forwards, the model still the old picture
        EXPECT_EQ(std::get<LayerContents>(*layer->presentationValue("contents")), LayerContents{c.to}) << c.name;
        EXPECT_EQ(layer->contents(), c.from) << c.name;
    }
}

TEST_F(ContentsFade, StartsAtTheOldPictureAndKeepsTheNewOneOnceSetOnTheModel) {
    const auto red = solid(1, 0, 0);
    const auto blue = solid(0, 0, 1);
    layer->setContents(red);
    layer->addAnimation(fadeTo(blue), "contentsAnimation");
    // No time has passed since the fade was added, so the old picture is shown whole.
    EXPECT_EQ(pixel(), 0xFFFF0000u);
    advance(0.6);
    EXPECT_EQ(pixel(), 0xFF0000FFu);

    // The model still holds red, so blue must be set at once after the fade goes. Setting contents
    // starts no animation here, and blue stays on show without a jump.
    layer->removeAllAnimations();
    layer->setContents(blue);
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(pixel(), 0xFF0000FFu);
}

TEST_F(ContentsFade, TheSamePictureDoesNotFadeAndANewFadeStartsFromTheOneShownLast) {
    const auto red = solid(1, 0, 0);
    const auto blue = solid(0, 0, 1);
    layer->setContents(red);
    layer->addAnimation(fadeTo(red), "contentsAnimation");
    advance(0.25);
    // Fading a picture to itself presents the plain picture, with no mix of two.
    EXPECT_EQ(std::get<LayerContents>(*layer->presentationValue("contents")), LayerContents{red});

    // A fade under the same key takes the place of the one there.
    layer->addAnimation(fadeTo(blue), "contentsAnimation");
    advance(0.25);
    const auto halfway = std::get<LayerContents>(*layer->presentationValue("contents"));
    // Half way through 0.5 s the value names both pictures and the share of the new one, leaving
    // the mixing to the renderer.
    EXPECT_EQ(halfway.image, blue);
    EXPECT_EQ(halfway.fadingFrom, red);
    EXPECT_DOUBLE_EQ(halfway.amount, 0.5);
}

}  // namespace
