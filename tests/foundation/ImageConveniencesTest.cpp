/*
 * Checks two image helpers by drawing small source images and reading back single pixels. The
 * colorize test changes the backing scale of the main screen and expects the result to follow it,
 * with its size in points unchanged. The round image test runs on a background queue and hands its
 * result back through a promise.
 */
#include "foundation/conveniences/ImageConveniences.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/view/Screen.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// 3 x 2 points at scale 2, asymmetric: the top row is opaque in its left two
// points, the bottom row only in its right point; the rest is transparent.
// At scale 2 the mask lands pixel for pixel, at scale 1 as whole 2 x 2 blocks.
std::shared_ptr<plat::Image> arrowImage() {
    plat::BitmapContext bitmap(6, 4, true);
    bitmap.context().scale(2, 2);
    bitmap.context().setFillColor(plat::Color(0.2, 0.4, 0.6, 1));
    bitmap.context().fillRect({0, 0, 2, 1});
    bitmap.context().fillRect({2, 1, 1, 1});
    return bitmap.makeImage({3, 2});
}

// The backing scale is shared state, so it is reset after each test. Doing this in the destructor
// covers a test that a failed ASSERT ends early.
class Colorize : public ::testing::Test {
protected:
    ~Colorize() override { plat::Screen::reset(); }
};

TEST_F(Colorize, TintsTheOpaquePixelsAtTheScreenScaleKeepingOrientation) {
    const plat::Color tint(1, 0, 0, 1);
    for (const double scale : {1.0, 2.0}) {
        plat::Screen::mainScreen()->setBackingScaleFactor(scale);
        const auto tinted = colorize(*arrowImage(), tint);
        const int s = static_cast<int>(scale);
        ASSERT_EQ(tinted->pixelWidth(), 3 * s);
        ASSERT_EQ(tinted->pixelHeight(), 2 * s);
        EXPECT_EQ(tinted->size(), (plat::Size{3, 2}));
        for (int y = 0; y < 2 * s; ++y) {
            for (int x = 0; x < 3 * s; ++x) {
                // At scale 2 the upper two rows are opaque for x below 4 and the lower two from 4
                // on. A flip in either direction would break the pattern.
                const bool opaque = y < s ? x < 2 * s : x >= 2 * s;
                // Pixels read as alpha, red, green, blue from the top byte down. The expected
                // value is pure red, so nothing of the source colour may show through.
                EXPECT_EQ(tinted->pixel(x, y), opaque ? 0xFFFF0000u : 0u)
                    << "scale " << scale << " pixel " << x << ", " << y;
            }
        }
    }
}

TEST(RoundImage, EllipseOfTheFirstRepresentationOffTheMainThread) {
    EXPECT_EQ(newRoundImageWithDataAsyncRender(nullptr), nullptr);

    // 100 x 50 points at scale 2: the round image uses the 200 x 100 pixels.
    plat::BitmapContext bitmap(200, 100);
    bitmap.context().setFillColor(plat::Color(0, 1, 0, 1));
    bitmap.context().fillRect({0, 0, 200, 100});
    const std::shared_ptr<const plat::Image> source = bitmap.makeImage({100, 50});

    std::promise<std::shared_ptr<plat::Image>> done;
    auto result = done.get_future();
    plat::DispatchQueue::global()->async([&] {
        // The worker has no current graphics context, so the helper must draw without relying on
        // one.
        EXPECT_EQ(plat::GraphicsContext::current(), nullptr);
        done.set_value(newRoundImageWithDataAsyncRender(source));
    });
    // The time limit turns a worker that hangs into a failure instead of a test that blocks.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "worker never answered";
    const auto round = result.get();
    ASSERT_TRUE(round);
    EXPECT_EQ(round->size(), (plat::Size{200, 100}));
    EXPECT_EQ(round->pixelWidth(), 200);
    struct Probe {
        int x;
        int y;
        bool opaque;
    };
    // The ellipse has its centre near (100, 50) and radii of 100 and 50. The point (10, 10) gives
    // 0.81 + 0.64, more than 1, and is outside; (30, 50) gives 0.49 and is inside, though a
    // centred circle of radius 50 would miss it.
    for (const Probe& p : {Probe{0, 0, false}, Probe{199, 0, false}, Probe{0, 99, false}, Probe{199, 99, false},
                           Probe{100, 50, true}, Probe{30, 50, true}, Probe{100, 2, true}, Probe{10, 10, false}}) {
        // The shift leaves only the alpha byte.
        EXPECT_EQ(round->pixel(p.x, p.y) >> 24, p.opaque ? 0xFFu : 0u) << p.x << ", " << p.y;
    }
}

}  // namespace
