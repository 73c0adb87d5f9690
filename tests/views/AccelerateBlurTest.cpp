/*
 * Checks the blurred background made from a cover. One test paints hard edges, hands the unblurred
 * canvas to a Python script and compares the script's result with the blur byte by byte. The
 * others use empty pictures or solid colours, where the right answer is known without a second
 * filter.
 */
#include "views/portrait/background/AccelerateBlur.h"

#include "platform/graphics/Image.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>

namespace {

/// Paints every pixel of `image` (unpremultiplied 0xAARRGGBB from `colour`).
template <typename Colour>
void paint(plat::Image& image, Colour colour) {
    std::uint8_t* data = image.data();
    for (int y = 0; y < image.pixelHeight(); ++y) {
        // Rows are stepped by the stride in bytes, which may exceed four bytes per pixel times the
        // width.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * image.stride());
        for (int x = 0; x < image.pixelWidth(); ++x) row[x] = colour(x, y);
    }
    image.markDirty();
}

std::shared_ptr<plat::Image> picture(double width, double height) {
    return std::make_shared<plat::Image>(plat::Size{width, height}, 1.0);
}

int channel(unsigned pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

TEST(AccelerateBlurTest, NothingForNothingAndForAPictureWithoutArea) {
    EXPECT_EQ(accelerateBlurWithImage(nullptr), nullptr);
    EXPECT_EQ(accelerateBlurWithImage(picture(0, 0)), nullptr);
    EXPECT_EQ(accelerateBlurWithImage(picture(0, 40)), nullptr);
}

TEST(AccelerateBlurTest, AgreesWithAnOutsideBoxFilterOnSharpEdgesAndAColourCorner) {
    // Black, a white band with hard edges, and a red corner at the top right.
    const auto cover = picture(480, 480);
    // The corner is tested first and covers x 400 to 479, y 0 to 79; the band covers x 100 to 219.
    paint(*cover, [](int x, int y) -> std::uint32_t {
        if (x >= 400 && y < 80) return 0xFFFF0000u;
        if (x >= 100 && x < 220) return 0xFFFFFFFFu;
        return 0xFF000000u;
    });
    const auto canvas = portraitBlurCanvas(*cover);
    ASSERT_TRUE(canvas);
    // The canvas has two pixels per point, so 480 points become 960 pixels.
    ASSERT_EQ(canvas->pixelWidth(), 960);
    ASSERT_EQ(canvas->pixelHeight(), 960);
    const auto blurred = accelerateBlurWithImage(cover);
    ASSERT_TRUE(blurred);
    ASSERT_EQ(blurred->pixelWidth(), 960);
    ASSERT_EQ(blurred->pixelHeight(), 960);

    const test::TempDir dir;
    // The span includes any padding at the row ends, which is why the script is also given the
    // stride.
    const auto bytes = std::span(canvas->data(), static_cast<std::size_t>(canvas->stride()) * 960);
    test::writeFileBytes(dir / "canvas.raw", bytes);
    const auto run = test::runProcess({"/usr/bin/python3", PLIMO_BOX_BLUR_ORACLE, (dir / "canvas.raw").string(),
                                       (dir / "oracle.raw").string(), "960", "960", std::to_string(canvas->stride())});
    ASSERT_EQ(run.exitCode, 0);
    const auto oracle = test::readFileBytes(dir / "oracle.raw");
    // The script's rows carry no padding, so the index below uses 960 where the blurred image uses
    // its stride.
    ASSERT_EQ(oracle.size(), 960u * 960u * 4u);

    int worst = 0;
    for (int y = 0; y < 960; ++y) {
        for (int x = 0; x < 960; ++x) {
            const auto* expected = &oracle[(static_cast<std::size_t>(y) * 960 + static_cast<std::size_t>(x)) * 4];
            const auto* got = blurred->data() + static_cast<std::ptrdiff_t>(y) * blurred->stride() + x * 4;
            // Only the three colour bytes may differ, by at most 1 in the end; alpha must be
            // exactly 255 at each pixel.
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int{got[c]} - int{expected[c]}));
            ASSERT_EQ(got[3], 255) << "at " << x << ", " << y;
        }
    }
    EXPECT_LE(worst, 1);
    // The red corner stays red and the band stays grey: no channel swap.
    const unsigned corner = blurred->pixel(959, 0);
    EXPECT_GT(channel(corner, 16), 100);
    // Black, white and red each have equal green and blue, so any blend of them must too.
    EXPECT_EQ(channel(corner, 8), channel(corner, 0));
}

TEST(AccelerateBlurTest, ASolidColourStaysThatColour) {
    const auto cover = picture(480, 480);
    // The three colour channels differ (C8, 64, 00), so swapping any two would show.
    paint(*cover, [](int, int) { return 0xFFC86400u; });
    const auto blurred = accelerateBlurWithImage(cover);
    ASSERT_TRUE(blurred);
    // The corner points would change colour if the filter mixed in anything from outside the
    // picture.
    for (const auto& [x, y] : {std::pair{0, 0}, {480, 480}, {959, 959}, {12, 900}}) {
        EXPECT_EQ(blurred->pixel(x, y), 0xFFC86400u) << x << ", " << y;
    }
}

TEST(AccelerateBlurTest, AHugeCoverIsScaledToAThousandAndTwentyFourPointsFirst) {
    const auto cover = picture(3000, 1500);
    paint(*cover, [](int, int) { return 0xFF204080u; });
    const auto blurred = accelerateBlurWithImage(cover);
    ASSERT_TRUE(blurred);
    // 3000 × 1500 points shrink to 1024 × 512, which doubles to 2048 × 1024 pixels.
    EXPECT_EQ(blurred->pixelWidth(), 2048);
    EXPECT_EQ(blurred->pixelHeight(), 1024);
    EXPECT_EQ(blurred->pixel(1000, 500), 0xFF204080u);
}

}  // namespace
