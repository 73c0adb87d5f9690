/*
 * Keeps the now-playing centre in step with the audio player and passes remote commands on to the
 * player shell. `listenToMediakey` starts the watch once; from then on the player's position and
 * status notifications drive what is published, while commands arrive through handlers registered
 * with the command centre. Seeks take a separate route, through a replaceable block. That block
 * and the `avPlayer` object share one mutex; the other members have no lock and belong to the main
 * thread.
 */
#include "player/keys/MediaKeyManager.h"

#include "foundation/hub/PlayerStatus.h"
#include "platform/notify/NotificationCenter.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "player/keys/MprisPlayerBridge.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"

namespace {

// Both places that publish information use these keys, with duration and elapsed time in whole
// seconds.
constexpr const char* kTitle = "title";
constexpr const char* kArtist = "artist";
constexpr const char* kDuration = "playbackDuration";
constexpr const char* kElapsed = "MPNowPlayingInfoPropertyElapsedPlaybackTime";

using plat::PlaybackState;
using plat::RemoteCommand;
using plat::RemoteCommandStatus;

}  // namespace

// The seek block receives seconds and the player takes milliseconds, so 12.5 is passed on as
// 12500.
MediaKeyManager& MediaKeyManager::shared() {
    // Never destroyed: the run loop and the bus may be gone by the time
    // static objects are, and the manager lives for the whole run anyway.
    // The seek reaches the audio player through its accessor, so that the
    // player itself never needs to know the media keys; the program makes
    // the player at start, long before a seek can arrive.
    static auto* const instance = new MediaKeyManager(
        {plat::NowPlayingCenter::defaultCenter(), plat::RemoteCommandCenter::shared()},
        [](float seconds) { ZQAudioPlayer::shared()->seekTo(static_cast<double>(seconds) * 1000); });
    return *instance;
}

// `Centres` holds references, so both centres must outlive the manager. Nothing is observed or
// published until a watch starts.
MediaKeyManager::MediaKeyManager(Centres centres, PositionBlock changePlaybackPosition)
    : centres_(centres), blockOfChangePlaybackPosition_(std::move(changePlaybackPosition)) {}

// Defined here rather than in the header, where `MprisPlayerBridge` is only declared: `unique_ptr`
// needs the complete type to delete it.
MediaKeyManager::~MediaKeyManager() = default;

// The adapter belongs to the bridge, so the pointer is valid no longer than the manager.
const plat::MprisAdapter* MediaKeyManager::busAdapter() const { return bus_ ? &bus_->adapter() : nullptr; }

void MediaKeyManager::listenToMediakey() {
    if (listening_) return;
    // Set before the watch starts, so a call made during start-up would return at once as well.
    listening_ = true;
    mediaKeyStartWatch();
}

void MediaKeyManager::mediaKeyStartWatch() {
    if (!busTried_) {
        // Marked before the attempt and whatever its result: a failed open leaves `bus_` null and
        // is not tried again by a later watch.
        busTried_ = true;
        bus_ = MprisPlayerBridge::open(centres_.nowPlaying, centres_.commands);
    }
    auto& nowPlaying = centres_.nowPlaying;
    nowPlaying.setNowPlayingInfo(plat::Value{{kTitle, "Plimo音乐"}, {kDuration, 0}, {kElapsed, 0}});
    nowPlaying.setPlaybackState(PlaybackState::Playing);
    // Stopped is the state that remains, until a position or status report changes it.
    nowPlaying.setPlaybackState(PlaybackState::Stopped);

    auto& center = plat::NotificationCenter::defaultCenter();
    subscriptions_.push_back(center.addObserver(kZQAudioPlayerPlayNotification,
                                                [this](const plat::Notification& n) { positionReported(n); }));
    subscriptions_.push_back(center.addObserver(kZQAudioPlayerPlayStatusChangedNotification,
                                                [this](const plat::Notification& n) { statusChanged(n); }));

    auto& commands = centres_.commands;
    // Wraps a plain function as a handler that ignores the event and answers Success. It takes a
    // function pointer, so only lambdas without captures fit; the two handlers that need `this`
    // are written out below.
    const auto answer = [](void (*action)()) {
        return [action](const plat::RemoteCommandEvent&) {
            action();
            return RemoteCommandStatus::Success;
        };
    };
    const std::pair<RemoteCommand, plat::RemoteCommandCenter::Handler> handlers[] = {
        {RemoteCommand::TogglePlayPause,
         [this](const plat::RemoteCommandEvent&) {
             playPause();
             return RemoteCommandStatus::Success;
         }},
        {RemoteCommand::Play, answer([] { PlayerShell::ifInstalled(&PlayerShell::play); })},
        {RemoteCommand::PreviousTrack, answer([] { PlayerShell::ifInstalled(&PlayerShell::playPre); })},
        {RemoteCommand::NextTrack, answer([] { PlayerShell::ifInstalled(&PlayerShell::playNext); })},
        {RemoteCommand::Pause, answer([] { PlayerShell::ifInstalled(&PlayerShell::pause); })},
        {RemoteCommand::ChangePlaybackPosition,
         [this](const plat::RemoteCommandEvent& event) { return changePlaybackPosition(event); }},
    };
    for (const auto& [command, handler] : handlers) {
        commands.setEnabled(command, true);
        commands.addTarget(command, handler);
    }
    commands.setEnabled(RemoteCommand::Like, true);
}

void MediaKeyManager::playPause() {
    // Decides by the state at the moment of the press, so the toggle keeps no state that could
    // drift from the player's.
    if (PlayControllerHandler::isPlayingSong()) PlayerShell::ifInstalled(&PlayerShell::pause);
    else PlayerShell::ifInstalled(&PlayerShell::play);
}

void MediaKeyManager::positionReported(const plat::Notification& notification) {
    const plat::Value& duration = notification.userInfo["duration"];
    const plat::Value& position = notification.userInfo["position"];
    const auto& info = PlayingInfo::shared();
    std::unique_lock lock(*info);
    // A missing or non-numeric value, or a song not marked as playing, ends in Stopped. The
    // information published last stays in place.
    if (!duration.isNumber() || !position.isNumber() || info->playStatus != PlayingInfo::kStatusPlaying) {
        lock.unlock();
        centres_.nowPlaying.setPlaybackState(PlaybackState::Stopped);
        return;
    }
    // Milliseconds to whole seconds, truncated toward zero.
    plat::Value published{{kTitle, info->songName},
                          {kArtist, info->singerName},
                          {kDuration, static_cast<std::int64_t>(duration.toDouble() / 1000)},
                          {kElapsed, static_cast<std::int64_t>(position.toDouble() / 1000)}};
    // The song's fields were copied under the lock. It is released before the centre is called, so
    // nothing the centre does in turn runs with `PlayingInfo` locked. With the truncation above, a
    // duration of 215900 is published as 215 and a position of 999 as 0.
    lock.unlock();
    centres_.nowPlaying.setNowPlayingInfo(std::move(published));
    centres_.nowPlaying.setPlaybackState(PlaybackState::Playing);
}

void MediaKeyManager::statusChanged(const plat::Notification& notification) {
    const plat::Value& status = notification.userInfo["playerStatus"];
    // Anything other than a numeric Paused gives Stopped, even a status that means playing; the
    // next valid report in `positionReported` sets Playing again.
    const bool paused = status.isNumber() && playerStatusFromNumber(status.toUInt()) == PlayerStatus::Paused;
    centres_.nowPlaying.setPlaybackState(paused ? PlaybackState::Paused : PlaybackState::Stopped);
}

RemoteCommandStatus MediaKeyManager::changePlaybackPosition(const plat::RemoteCommandEvent& event) const {
    if (event.positionTime) {
        // The getter returns a copy, so the block runs without `mutex_` and may itself replace the
        // block without deadlock. An event without a position, or an empty block, does nothing yet
        // still answers Success.
        if (const PositionBlock block = blockOfChangePlaybackPosition()) block(static_cast<float>(*event.positionTime));
    }
    return RemoteCommandStatus::Success;
}

MediaKeyManager::PositionBlock MediaKeyManager::blockOfChangePlaybackPosition() const {
    std::lock_guard lock(mutex_);
    return blockOfChangePlaybackPosition_;
}

void MediaKeyManager::setBlockOfChangePlaybackPosition(PositionBlock block) {
    // A seek that has already taken its copy finishes with the old block; later ones use the new.
    // An empty block turns seeking off.
    std::lock_guard lock(mutex_);
    blockOfChangePlaybackPosition_ = std::move(block);
}

plat::ObjectRef MediaKeyManager::avPlayer() const {
    // Returns its own reference, taken under the lock, so a concurrent `setAvPlayer` cannot change
    // it midway.
    std::lock_guard lock(mutex_);
    return avPlayer_;
}

void MediaKeyManager::setAvPlayer(plat::ObjectRef player) {
    std::lock_guard lock(mutex_);
    avPlayer_ = std::move(player);
}
