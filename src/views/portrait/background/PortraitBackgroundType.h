#pragma once

#include "lyrics/float/PortraitLyricActions.h"

#include <cstdint>

class AppNotifyCenter;

/// A stored or asked-for background number: 0 singer photos; anything
/// else, like no stored number, counts as the default, album, for every
/// reader alike, so the page, its buttons and the page notice agree.
constexpr PortraitBackground portraitBackgroundOf(std::int64_t number) {
    return number == 0 ? PortraitBackground::kSingerPhotos : PortraitBackground::kAlbum;
}

/// A stored lyric mode number: 0 side, 1 centred, 2 two lines; anything
/// else counts as the default, centred, since a damaged or hand-edited
/// value would leave the page with no lyric layout.
constexpr PortraitLyricLayout portraitLyricLayoutOf(std::int64_t number) {
    return number >= 0 && number <= 2 ? static_cast<PortraitLyricLayout>(number) : PortraitLyricLayout::kCentred;
}

/// The now-playing page's stored background mode.
PortraitBackground portraitBackgroundType(const AppNotifyCenter& hub);

/// The stored lyric mode of the page, never the layout beside the cover.
PortraitLyricLayout portraitLyricType(const AppNotifyCenter& hub);
