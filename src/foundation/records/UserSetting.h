#pragma once

#include <cstdint>

/// Posted on the main thread after the lyric display mode changed, with
/// {"lyricType": mode}.
inline constexpr const char* kUserSettingLyricModeChangeNotification = "UserSettingLyricModeChangeNotification";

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
