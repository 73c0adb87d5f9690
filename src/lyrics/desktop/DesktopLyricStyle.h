#pragma once

#include "lyrics/draw/BaseLyricStyle.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// How the desktop lyric window's lines look: their size from the setting
/// and the room they have, their font, the played colour and the two style
/// lists.
namespace desktop_lyric {

/// The sizes the settings panel offers; a stored size beyond them comes from
/// a damaged file and is taken as the nearest end.
inline constexpr std::int64_t kSmallestSize = 15;
inline constexpr std::int64_t kLargestSize = 41;
inline constexpr std::int64_t kDefaultSize = 16;
/// The played colour while none is set.
inline const plat::Color kDefaultPlayedColor{0, 0.6352, 1.0, 1.0};
/// The alpha of a chosen played colour.
inline constexpr double kPlayedAlpha = 0.9;

/// A stored size: a number within the panel's range, else the default.
std::int64_t fontSizeSetting(const plat::Value& stored);
/// A stored colour text as the played colour; none for text without a single
/// hexadecimal digit, which would draw the played text black.
std::optional<plat::Color> playedColor(std::string_view hex);

/// The point size of the lyric for setting `setting`: one row gets the
/// setting plus 5; two rows get the largest size that lets both rows and
/// their margins fit `viewHeight`, counted up from half the setting.
std::int64_t pointSize(std::int64_t setting, std::int64_t rows, std::int64_t viewHeight);

/// The family at `size` when it is installed, else the system font; bold.
plat::Font lyricFont(const std::string& family, double size);

/// "nodraw" (text not yet sung) and "draw" (sung text).
struct StyleLists {
    LyricStyleList nodraw;
    LyricStyleList draw;
};
StyleLists styleLists(const plat::Font& font, const plat::Color& played);

}  // namespace desktop_lyric
