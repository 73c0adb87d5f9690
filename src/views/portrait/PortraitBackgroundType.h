#pragma once

#include <cstdint>

/// The now-playing page's background mode as stored: 0 singer photos, 1
/// album. Anything but a stored number counts as the default, album, for
/// every reader alike, so the page, its buttons and the page notice agree.
std::int64_t portraitBackgroundType();

/// The stored lyric mode of the page (0 side, 1 centred, 2 two lines); the
/// default, 1, when nothing, a text or a mode out of range is stored.
std::int64_t portraitLyricType();
