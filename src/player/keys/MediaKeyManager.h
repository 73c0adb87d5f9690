#pragma once

#include "platform/nowplaying/NowPlayingCenter.h"
#include "platform/nowplaying/RemoteCommandCenter.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MprisPlayerBridge;
namespace plat {
class MprisAdapter;
struct Notification;
}  // namespace plat

/// Connects the media keys and the system's now-playing controls to the
/// player: publishes the playing song to the now-playing centre and answers
/// its remote commands with the page's play commands. On Linux the desktop
/// sends its media keys to the MPRIS player on the session bus, which the
/// first watch opens over the same centres; without a bus the centres stay
/// in memory. It also carries the seek action that reaches the audio player
/// and the music-video window's player object.
///
/// Thread contract: the two slots from any thread; everything else on the
/// main thread, where the player's notifications are posted.
class MediaKeyManager {
public:
    /// Receives a position in seconds.
    using PositionBlock = std::function<void(float seconds)>;

    struct Centres {
        plat::NowPlayingCenter& nowPlaying;
        plat::RemoteCommandCenter& commands;
    };

    /// Made at the first call over the default centres, with the shared
    /// audio player's seek; alive for the whole run.
    static MediaKeyManager& shared();

    /// `changePlaybackPosition` is the first seek action; none leaves the
    /// command without effect until one is set.
    explicit MediaKeyManager(Centres centres, PositionBlock changePlaybackPosition = {});
    ~MediaKeyManager();
    MediaKeyManager(const MediaKeyManager&) = delete;
    MediaKeyManager& operator=(const MediaKeyManager&) = delete;

    /// Start-up's call: `mediaKeyStartWatch` the first time, nothing after,
    /// so that one key press never reaches the player twice.
    void listenToMediakey();
    /// Publishes the first information, observes the player's position and
    /// status, and enables the seven remote commands with their handlers.
    /// A second call adds the observers and handlers again.
    void mediaKeyStartWatch();
    /// The page's pause while a song plays, else its play.
    void playPause();

    /// Empty when none was given.
    PositionBlock blockOfChangePlaybackPosition() const;
    void setBlockOfChangePlaybackPosition(PositionBlock block);
    /// Kept for the music-video playback; not used here.
    plat::ObjectRef avPlayer() const;
    void setAvPlayer(plat::ObjectRef player);

    /// The bus adapter, once a watch found a session bus; for tests.
    const plat::MprisAdapter* busAdapter() const;

private:
    void positionReported(const plat::Notification& notification);
    void statusChanged(const plat::Notification& notification);
    plat::RemoteCommandStatus changePlaybackPosition(const plat::RemoteCommandEvent& event) const;

    Centres centres_;
    bool busTried_ = false;
    bool listening_ = false;
    std::unique_ptr<MprisPlayerBridge> bus_;
    std::vector<plat::Subscription> subscriptions_;

    mutable std::mutex mutex_;
    PositionBlock blockOfChangePlaybackPosition_;
    plat::ObjectRef avPlayer_;
};
