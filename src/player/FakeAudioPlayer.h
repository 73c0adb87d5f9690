#pragma once

#include "platform/Subscription.h"
#include "player/ZQAudioPlayer.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// The audio player until the media engine lands: it checks a song as the
/// real player does, keeps volume and status, and records what it was asked
/// to do, but plays nothing.
///
/// Thread contract: any thread; the record of calls has its own lock.
class FakeAudioPlayer final : public ZQAudioPlayer {
public:
    FakeAudioPlayer();

    std::optional<BaseError> playWithPlayingInfo(const PlayingInfo& info) override;
    void play() override;
    void pause() override;
    void stop() override;
    void setVolume(float volume) override;
    void seekTo(double milliseconds) override;

    plat::Observable<float>& volume() override { return volume_; }
    plat::Observable<std::uint64_t>& playerStatus() override { return playerStatus_; }
    std::int64_t streamErrorCode() const override { return 0; }
    std::int64_t subPlayError() const override { return 0; }
    CurrentSongFacts currentSong() const override;

    /// What it was asked, in order: "play", "pause", "stop", "playWithPlayingInfo",
    /// "setVolume", "seekTo".
    std::vector<std::string> calls() const;
    /// The audio effect the last filter choice turned on: 1 library effect,
    /// 2 virtualizer, 3 dynamic bass, 4 clear voice, 5 3D; nothing when all are off.
    std::optional<int> audioEffect() const;

private:
    void record(std::string call);

    plat::Observable<float> volume_{1.0f};
    plat::Observable<std::uint64_t> playerStatus_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::optional<int> audioEffect_;
    plat::Subscription filterSubscription_;
};
