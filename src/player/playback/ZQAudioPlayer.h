#pragma once

#include "foundation/BaseError.h"
#include "foundation/hub/HubServices.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/subscription/Subscription.h"
#include "player/playback/PlayTaskSource.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQTovuPlayerState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ZQTovuPlayerManager;

namespace PlimoPlayer {
class NetStreamObject;
}

/// Domain of the errors of `playWithPlayingInfo`.
inline constexpr const char* kPlimoPlayErrorDomain = "PlimoPlayErrorDomain";
/// The codes of `kPlimoPlayErrorDomain`.
enum class PlimoPlayError : std::int64_t {
    /// The song has no hash, and neither its file nor the bookmarked file it
    /// names can be read.
    kUnreadable = 1,
    kNoHashNorPath = 2,
};
/// Posted by the audio-filter menu items with {"tag": number}.
inline constexpr const char* kApplicationAudioFiltersSelected = "ApplicationAudioFiltersSelected";

/// The "tag" of `kApplicationAudioFiltersSelected`: the one effect to switch
/// on. Every other number switches all of them off.
enum class AudioFilterTag : std::int64_t {
    LibAudioEffx = 1,
    Virtualizer = 2,
    DynamicBass = 3,
    ClearVoice = 4,
    Krait3d = 5,
};
/// Posted by the download management with its playing task's state record
/// when a cloud song fails.
inline constexpr const char* kZQAudioPlayerPlayCloudError = "ZQAudioPlayerPlayCloudError";
/// {"playerStatus"} after every state report.
inline constexpr const char* kZQAudioPlayerPlayStatusChangedNotification = "ZQAudioPlayerPlayStatusChangedNotification";
/// {"position": float ms, "duration": double ms} at every position tick.
inline constexpr const char* kZQAudioPlayerPlayNotification = "ZQAudioPlayerPlayNotification";
/// {"present": float} at every position tick.
inline constexpr const char* kZQTovuPlayerCacheBufferChangeNotification = "ZQTovuPlayerCacheBufferChangeNotification";

/// The one audio player of the application. It plays the current song
/// (`PlayingInfo`) through the shared stream player, with the stream that
/// the download management hands over, turns the stream player's states into
/// a play status, broadcasts the position 24 times a second while a song
/// plays, and switches the effects the audio-filter menu selects. It speaks
/// milliseconds to its callers.
///
/// Thread contract: every operation from any thread; the page's commands
/// come from the main thread, `stop` also from the audio-player queue, and
/// the play task's completion from the download management's thread. The
/// notifications it follows are delivered on the main thread, so
/// `playerStatus` and `volume` are set there, as the state hub needs, and
/// every notification it posts is posted on the main queue.
class ZQAudioPlayer final : public HubPlayer, public std::enable_shared_from_this<ZQAudioPlayer> {
public:
    /// The position timer's interval, 1/24 s.
    static constexpr double timeInterval = 1.0 / 24.0;

    /// Made at the first call, alive for the whole run.
    static const std::shared_ptr<ZQAudioPlayer>& shared();
    /// The download management that songs are asked of; none refuses every
    /// request. Called by the shell at start; tests install their own.
    static void installPlayTaskSource(std::shared_ptr<PlayTaskSource> source);

    ~ZQAudioPlayer() override;
    ZQAudioPlayer(const ZQAudioPlayer&) = delete;
    ZQAudioPlayer& operator=(const ZQAudioPlayer&) = delete;

    /// Asks the download management for the song that `info` describes, and
    /// plays its stream while it is still the current song. Nothing when the
    /// request went out (a refused one is logged); else an error of
    /// `kPlimoPlayErrorDomain`: 2 when the song has neither a hash nor a
    /// path, 1 when it has no hash and neither its file nor the bookmarked
    /// file it names can be read. The caller holds the record's lock; the
    /// bookmarked file becomes its `filePath`.
    std::optional<BaseError> playWithPlayingInfo(PlayingInfo& info);
    /// Plays the stream when `songHash` is still the current song.
    void playWithStream(PlimoPlayer::NetStreamObject* stream, const std::string& songHash);

    void play();
    void pause();
    /// Forgets the current song, stops its play task and the player.
    void stop();
    /// Milliseconds, clamped to the song; 0 when its length is unknown.
    void seekTo(double milliseconds);
    /// Milliseconds.
    double getPosition() const;
    double getDuration() const;
    /// 0 to 1; a value outside is taken to the nearest end.
    void setVolume(float volume);
    float getVolume() const { return volume_.get(); }

    float cachePresent() const { return cachePresent_; }
    void setCachePresent(float present) { cachePresent_ = present; }
    std::int64_t streamState() const { return streamState_; }
    void setStreamState(std::int64_t state) { streamState_ = state; }
    void setStreamErrorCode(std::int64_t code) { streamErrorCode_ = code; }
    void setPlayerStatus(PlayerStatus status) { playerStatus_.set(status); }

    /// Applies one stream-player state to the play status, the record's
    /// play status and the position timer, then announces the status.
    void playerMessageChangePlayerState(ZQTovuPlayerState state);
    /// Queues the two position notifications on the main queue.
    void broadcastPosition();
    /// The running position timer; none while its creation is still queued
    /// on the main queue (this call may be what queued it).
    std::shared_ptr<plat::RunLoopTimer> getTimer();
    /// Switches every effect of the effect manager off.
    void closeAllEffect();

    const std::shared_ptr<ZQTovuPlayerManager>& player() const { return player_; }

    // HubPlayer
    plat::Observable<float>& volume() override { return volume_; }
    plat::Observable<PlayerStatus>& playerStatus() override { return playerStatus_; }
    std::int64_t streamErrorCode() const override { return streamErrorCode_; }
    std::int64_t subPlayError() const override { return subPlayError_; }
    CurrentSongFacts currentSong() const override;

private:
    ZQAudioPlayer();
    void _internalInit();

    void onStateReport(const plat::Value& userInfo);
    void onCloudError(const plat::Value& userInfo);
    void onCacheBufferChange(const plat::Value& userInfo);
    void onAudioFiltersSelected(const plat::Value& userInfo);
    // The play task's answer to request number `request`.
    void onPlayTask(std::uint64_t request, PlimoPlayer::NetStreamObject* stream);
    void invalidateTimer();

    std::shared_ptr<ZQTovuPlayerManager> player_;
    plat::Observable<float> volume_{1.0f};
    plat::Observable<PlayerStatus> playerStatus_{PlayerStatus::SourceSet};
    std::atomic<float> cachePresent_{0};
    std::atomic<std::int64_t> streamErrorCode_{0};
    std::atomic<std::int64_t> streamState_{0};
    std::atomic<std::int64_t> subPlayError_{0};
    // The latest song asked for; an answer to an earlier one is dropped.
    std::atomic<std::uint64_t> requestNumber_{0};

    std::mutex timerMutex_;
    std::weak_ptr<plat::RunLoopTimer> timer_;  // under timerMutex_
    // A creation queued on the main queue, and the number that lets an
    // invalidation cancel it before it runs.
    bool timerCreationPending_ = false;  // under timerMutex_
    std::uint64_t timerGeneration_ = 0;  // under timerMutex_

    std::vector<plat::Subscription> subscriptions_;
};
