/*
 * Pins how text, malformed text included, becomes a colour, and when a colour has components to
 * give. One table feeds both the conversion test and the committed fuzz seeds, so a change to its
 * rows affects both.
 */
#include "foundation/conveniences/ColorConveniences.h"
#include "platform/graphics/Image.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct HexCase {
    const char* name;
    const char* text;
    double alpha;
    float red;
    float green;
    float blue;
};

// "#FFF" is read as the number 0x000FFF, so red is 0, green 0x0F (15) and blue 0xFF. "80FF0000"
// keeps FF0000, and its 80 does not become the alpha, which comes from the argument alone.
const HexCase kHexCases[] = {
    {"hash", "#FF8000", 1.0, 1.0f, 128 / 255.0f, 0},
    {"bare", "FF8000", 1.0, 1.0f, 128 / 255.0f, 0},
    {"0x prefix", "0xFF8000", 1.0, 1.0f, 128 / 255.0f, 0},
    {"0X prefix, lower case", "0Xff8000", 1.0, 1.0f, 128 / 255.0f, 0},
    {"three digits are not expanded", "#FFF", 1.0, 0, 15 / 255.0f, 1.0f},
    {"eight digits keep the low six", "80FF0000", 0.3, 1.0f, 0, 0},
    {"nothing readable", "zz", 0.5, 0, 0, 0},
    {"empty", "", 1.0, 0, 0, 0},
    {"every hash removed", "#12#34#56", 1.0, 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f},
    {"stops at the first other character", "#336699zz00", 1.0, 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f},
    {"more than eight digits saturate", "123456789ABCDEF", 1.0, 1.0f, 1.0f, 1.0f},
    {"0x alone", "0x", 1.0, 0, 0, 0},
    {"0x then no digit", "0xg1", 1.0, 0, 0, 0},
    {"leading blank", " FF", 1.0, 0, 0, 0},
};

TEST(ColorFromHexString, TableOfTexts) {
    for (const auto& c : kHexCases) {
        const plat::Color color = colorFromHexString(c.text, c.alpha);
        // Compared exactly, so a channel has to be the very float that the table's division by 255
        // gives.
        EXPECT_EQ(color.red, c.red) << c.name;
        EXPECT_EQ(color.green, c.green) << c.name;
        EXPECT_EQ(color.blue, c.blue) << c.name;
        EXPECT_EQ(color.alpha, c.alpha) << c.name;
    }
    EXPECT_EQ(colorFromHexString("#FF8000").alpha, 1.0);
}

TEST(CGColor, ComponentsOrNothingForAPattern) {
    const plat::Color grey = plat::Color::grey(0.5, 0.25);
    ASSERT_TRUE(CGColor(grey));
    EXPECT_EQ(*CGColor(grey), grey);
    const auto tile = std::make_shared<plat::Image>(plat::Size{2, 2}, 1);
    EXPECT_FALSE(CGColor(plat::Color::patternOf(tile)));
}

// The seed corpus of HexColorFuzz is the table's texts; the committed seeds
// must stay what this writes (PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew).
TEST(ColorFromHexString, FuzzSeedsAreTheTableTexts) {
    const auto corpus = std::filesystem::path(PLIMO_SOURCE_DIR) / "fuzz" / "corpus" / "HexColorFuzz";
    const char* write = std::getenv("PLIMO_WRITE_FUZZ_SEEDS");
    int index = 0;
    for (const auto& c : kHexCases) {
        const std::string text = c.text;
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        // Seeds are named by row position, so a row inserted in the middle shifts the names of
        // those after it and the seeds must be written anew.
        const auto path = corpus / ("case-" + std::to_string(index++));
        if (write && std::string_view(write) == "1") {
            std::filesystem::create_directories(corpus);
            test::writeFileBytes(path, bytes);
        }
        // This also runs after a write, so a new seed is read back and checked at once.
        EXPECT_EQ(test::readFileBytes(path), bytes) << path;
    }
}

}  // namespace
