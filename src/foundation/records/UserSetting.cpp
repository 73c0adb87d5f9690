/*
 * Keeps the lyric display mode in the native preferences and announces each set, even one that
 * repeats the old mode. The write comes before the post is queued.
 */
#include "foundation/records/UserSetting.h"

#include "foundation/records/ZQUserDefault.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"

namespace {

constexpr const char* kLyricDisplayModeKey = "LyricDisplayMode";

}  // namespace

std::int64_t UserSetting::getLyricDisplayMode() { return ZQUserDefault().integerForKey(kLyricDisplayModeKey); }

void UserSetting::setLyricDisplayMode(std::int64_t mode) {
    ZQUserDefault().setInteger(mode, kLyricDisplayModeKey);
    // The mode is captured by value because the block runs after this call may have returned.
    plat::DispatchQueue::main()->async([mode] {
        plat::Dictionary info;
        info.set("lyricType", plat::Value(mode));
        plat::NotificationCenter::defaultCenter().post(kUserSettingLyricModeChangeNotification, {},
                                                       plat::Value(std::move(info)));
    });
}
