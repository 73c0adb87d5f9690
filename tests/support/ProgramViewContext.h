#pragma once

// The view controllers' collaborators as the program hands them in: the
// shared hub, current song, window registry and player.
#include "foundation/hub/AppNotifyCenter.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "windows/ViewContext.h"
#include "windows/WindowManager.h"

namespace test {

inline ViewContext programViewContext() {
    return {AppNotifyCenter::shared(), PlayingInfo::shared(), WindowManager::shared(), ZQAudioPlayer::shared()};
}

}  // namespace test
