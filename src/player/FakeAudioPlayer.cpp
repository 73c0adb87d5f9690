/*
 * Stands in for the audio player by logging requests instead of making sound. Most control calls
 * pass through record(), which appends to a list under the player's own mutex, while song data
 * lives in the shared PlayingInfo under its separate lock. A notification, not a method call,
 * changes the audio effect.
 */
#include "player/FakeAudioPlayer.h"

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <unistd.h>

const std::shared_ptr<ZQAudioPlayer>& ZQAudioPlayer::shareInstance() {
    static const std::shared_ptr<ZQAudioPlayer> instance = std::make_shared<FakeAudioPlayer>();
    return instance;
}

FakeAudioPlayer::FakeAudioPlayer() {
    filterSubscription_ = plat::NotificationCenter::defaultCenter().addObserver(
        kApplicationAudioFiltersSelected, [this](const plat::Notification& n) {
            const auto tag = n.userInfo["tag"].toInt();
            std::lock_guard lock(mutex_);
            // Cleared first, so a tag outside 1 to 5 switches the effect off: 3 stores 3, 0 leaves
            // nothing.
            audioEffect_.reset();
            if (tag >= 1 && tag <= 5) audioEffect_ = static_cast<int>(tag);
        });
}

std::optional<BaseError> FakeAudioPlayer::playWithPlayingInfo(const PlayingInfo& info) {
    record("playWithPlayingInfo");
    // A song with a hash skips the file checks; without one, code 2 means no path and code 1 an
    // unreadable file.
    if (info.songHash.empty()) {
        if (info.filePath.empty()) return BaseError(kPlimoPlayErrorDomain, 2);
        if (::access(info.filePath.c_str(), R_OK) != 0) return BaseError(kPlimoPlayErrorDomain, 1);
    }
    return std::nullopt;
}

void FakeAudioPlayer::play() { record("play"); }
void FakeAudioPlayer::pause() { record("pause"); }

void FakeAudioPlayer::stop() {
    record("stop");
    PlayingInfo::shareInstance()->clear();
}

void FakeAudioPlayer::setVolume(float volume) {
    record("setVolume");
    volume_.set(std::clamp(volume, 0.0f, 1.0f));
}

void FakeAudioPlayer::seekTo(double) { record("seekTo"); }

CurrentSongFacts FakeAudioPlayer::currentSong() const {
    const auto& info = PlayingInfo::shareInstance();
    // Held until the result is built, so all the copied facts belong to the same song.
    std::lock_guard guard(*info);
    return {info->songHash, info->songName, info->duration, info->qualityType, info->loadingInfo, info};
}

std::vector<std::string> FakeAudioPlayer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::optional<int> FakeAudioPlayer::audioEffect() const {
    std::lock_guard lock(mutex_);
    return audioEffect_;
}

void FakeAudioPlayer::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}
