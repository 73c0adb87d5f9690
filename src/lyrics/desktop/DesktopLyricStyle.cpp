/*
 * Turns stored lyric settings into what a lyric view draws with: a bounded size, a colour, a bold
 * font and a style list each for sung and unsung text. The functions keep no state. The size is
 * first bounded, then fitted to the row count; the font made from it goes into styleLists.
 */
#include "lyrics/desktop/DesktopLyricStyle.h"

#include "foundation/conveniences/ColorConveniences.h"
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/EdgeLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/draw/ShadowLyricStyle.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace desktop_lyric {

namespace {

// Room two rows need beyond their glyphs: the line space and the margins.
constexpr std::int64_t kTwoRowMargins = 36;
constexpr std::int64_t kOneRowGrowth = 5;
constexpr std::int64_t kEdgeWidth = -1;
constexpr double kEdgeAlpha = 0.8;
constexpr double kShadowRadius = 3.0;
constexpr double kUnplayedShadowAlpha = 0.7;
// Next to nothing, so that played text keeps the glyph image's size.
constexpr double kPlayedShadowAlpha = 0.01;

}  // namespace

std::int64_t fontSizeSetting(const plat::Value& stored) {
    if (!stored.isNumber()) return kDefaultSize;
    // A stored 99 becomes 41 and a stored 3 becomes 15; only a value that is no number gives 16.
    return std::clamp(stored.toInt(), kSmallestSize, kLargestSize);
}

std::optional<plat::Color> playedColor(std::string_view hex) {
    // The cast matters, as isxdigit is undefined for a negative char. An empty text or a lone #
    // has no digit and gives no colour.
    const bool anyDigit =
        std::any_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!anyDigit) return std::nullopt;
    return colorFromHexString(hex, kPlayedAlpha);
}

std::int64_t pointSize(std::int64_t setting, std::int64_t rows, std::int64_t viewHeight) {
    const std::int64_t largest = setting + kOneRowGrowth;
    // Only exactly two rows are fitted to the height. With setting 16 and a height of 110 the
    // count runs from 8 to 20 without passing 110 (2 * 20 + 36 = 76), so the size stays 21.
    if (rows != 2) return largest;
    for (std::int64_t h = (setting + 1) / 2; h < largest; ++h) {
        if (2 * h + kTwoRowMargins > viewHeight) return h + 1;
    }
    return largest;
}

plat::Font lyricFont(const std::string& family, double size) {
    std::optional<plat::Font> named;
    if (!family.empty()) named = plat::Font::named(family, size);
    return (named ? *named : plat::Font::systemFont(size)).bold();
}

// Both lists share the font and edge objects and the shadow radius, so sung and unsung glyphs
// differ only in colour and shadow strength.
StyleLists styleLists(const plat::Font& font, const plat::Color& played) {
    const auto fontStyle = std::make_shared<FontLyricStyle>(font);
    const auto edge = std::make_shared<EdgeLyricStyle>(kEdgeWidth, plat::Color::black().withAlpha(kEdgeAlpha));
    const plat::Color white = plat::Color::white();
    return {
        {fontStyle, std::make_shared<ColorLyricStyle>(std::vector{white}, std::vector{white}), edge,
         std::make_shared<ShadowLyricStyle>(plat::Color::black().withAlpha(kUnplayedShadowAlpha), kShadowRadius,
                                            plat::Size{})},
        {fontStyle, std::make_shared<ColorLyricStyle>(std::vector{played}, std::vector{played}), edge,
         std::make_shared<ShadowLyricStyle>(plat::Color::black().withAlpha(kPlayedShadowAlpha), kShadowRadius,
                                            plat::Size{})},
    };
}

}  // namespace desktop_lyric
