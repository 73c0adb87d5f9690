#pragma once

#include <cstdint>

/// Posted on the main thread after the lyric display mode changed, with
/// {"lyricType": mode}.
inline constexpr const char* kUserSettingLyricModeChangeNotification = "UserSettingLyricModeChangeNotification";

/// What the lyric views show with the key lines, as the preference stores
/// it and the notification announces it.
enum class LyricDisplayMode : std::int64_t { kLyricOnly = 0, kWithTranslation = 1, kWithPronunciation = 2 };

/// A stored or announced mode: 0 and 1 stand, anything else (never set
/// included) shows the pronunciation.
constexpr LyricDisplayMode lyricDisplayModeOf(std::int64_t number) {
    return number == 0 || number == 1 ? static_cast<LyricDisplayMode>(number) : LyricDisplayMode::kWithPronunciation;
}

/// The native preference in use: the lyric display mode.
///
/// Thread contract: main thread.
class UserSetting {
public:
    UserSetting() = delete;

    /// -1 when never set.
    static std::int64_t getLyricDisplayMode();
    /// Stores the mode, then announces it at the next turn of the main queue.
    static void setLyricDisplayMode(std::int64_t mode);
};
