#include "platform/graphics/BoxBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

/// Every window summed pixel by pixel and rounded half up in integers.
std::vector<std::uint8_t> slowBoxBlur(const std::vector<std::uint8_t>& source, int width, int height, int stride,
                                      int kernel) {
    const int r = kernel / 2;
    const auto area = static_cast<std::uint64_t>(kernel) * static_cast<std::uint64_t>(kernel);
    std::vector<std::uint8_t> out(source.size(), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                std::uint64_t sum = 0;
                for (int dy = -r; dy <= r; ++dy) {
                    for (int dx = -r; dx <= r; ++dx) {
                        const int sy = std::clamp(y + dy, 0, height - 1);
                        const int sx = std::clamp(x + dx, 0, width - 1);
                        sum += source[static_cast<std::size_t>(sy * stride + sx * 4 + c)];
                    }
                }
                out[static_cast<std::size_t>(y * stride + x * 4 + c)] =
                    static_cast<std::uint8_t>((sum + area / 2) / area);
            }
        }
    }
    return out;
}

struct BlurCase {
    int width;
    int height;
    int kernel;
};

TEST(BoxBlurTest, EveryAverageIsTheWindowsRoundedToNearest) {
    // Edges wider than the bitmap, one pixel, one kernel, the page's and
    // the largest kernel, and sums near every rounding boundary.
    const BlurCase cases[] = {{1, 1, 1},   {1, 1, 161},   {7, 3, 5},   {3, 50, 9},   {40, 2, 161},
                              {33, 17, 1}, {24, 20, 257}, {30, 28, 3}, {26, 22, 161}};
    std::mt19937 random(171);
    for (const auto& [width, height, kernel] : cases) {
        const int stride = width * 4 + 8;
        std::vector<std::uint8_t> source(static_cast<std::size_t>(stride * height));
        // Mostly the extremes, so window sums reach every range of values.
        for (auto& byte : source) byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : random() % 2 * 255;
        std::vector<std::uint8_t> blurred(source.size(), 0);
        plat::boxBlur(source.data(), blurred.data(), width, height, stride, kernel);
        const auto expected = slowBoxBlur(source, width, height, stride, kernel);
        EXPECT_EQ(blurred, expected) << width << " × " << height << ", kernel " << kernel;
    }
}

TEST(BoxBlurTest, TheWindowOfThePagesBoxJustBelowAHalfRoundsDown) {
    // A 161 × 161 bitmap: the middle pixel's window is the whole of it. Its
    // channels sum to 324,012, 12.49998 times the area; a reciprocal too
    // coarse for a 161 box has rounded that up to 13.
    constexpr int kSide = 161;
    std::vector<std::uint8_t> source(kSide * kSide * 4, 0);
    for (int pixel = 0; pixel < 1270; ++pixel) std::fill_n(source.begin() + pixel * 4, 4, std::uint8_t{255});
    std::fill_n(source.begin() + 1270 * 4, 4, std::uint8_t{162});
    std::vector<std::uint8_t> blurred(source.size());
    plat::boxBlur(source.data(), blurred.data(), kSide, kSide, kSide * 4, 161);
    const std::size_t middle = (static_cast<std::size_t>(kSide / 2) * kSide + kSide / 2) * 4;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(blurred[middle + c], 12) << "channel " << c;
}

}  // namespace
