#pragma once

#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/HubServices.h"
#include "lyrics/lookup/LyricManager.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "windows/ViewContext.h"
#include "windows/WindowManager.h"

#include <memory>
#include <mutex>

namespace test {

/// The player the hub follows in the lyric tests: its status is set by the
/// test, its song is the current-song record.
class LyricHubPlayer final : public HubPlayer {
public:
    plat::Observable<float>& volume() override { return volume_; }
    plat::Observable<PlayerStatus>& playerStatus() override { return status_; }
    std::int64_t streamErrorCode() const override { return 0; }
    std::int64_t subPlayError() const override { return 0; }
    CurrentSongFacts currentSong() const override {
        const auto& record = PlayingInfo::shared();
        std::lock_guard lock(*record);
        return {record->songHash, record->songName, record->duration, 0, {}, record};
    }

private:
    plat::Observable<float> volume_{0.5f};
    plat::Observable<PlayerStatus> status_{PlayerStatus::PipelineBuilt};
};

inline const std::shared_ptr<LyricHubPlayer>& lyricHubPlayer() {
    static const auto player = std::make_shared<LyricHubPlayer>();
    return player;
}

/// The shared hub of a lyric test program, made over the lyric manager the
/// first time it is asked for.
inline AppNotifyCenter& lyricHub() { return AppNotifyCenter::makeShared({lyricHubPlayer(), LyricManager::shared()}); }

/// The lyric windows' and views' collaborators in a lyric test program: the
/// hub above, and the program's current song, window registry and player.
inline ViewContext lyricViewContext() {
    return {lyricHub(), PlayingInfo::shared(), WindowManager::shared(), ZQAudioPlayer::shared()};
}

}  // namespace test
