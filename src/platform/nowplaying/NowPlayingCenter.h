#pragma once

#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

/// Playback states as the system's now-playing controls know them.
enum class PlaybackState : int { Unknown = 0, Playing = 1, Paused = 2, Stopped = 3 };

/// What the system shows as the playing item: an information dictionary
/// ("title", "artist", "playbackDuration",
/// "MPNowPlayingInfoPropertyElapsedPlaybackTime") and a playback state.
/// Kept in memory; a bus adapter observes it to show it on the desktop.
/// The newest publications are recorded so that tests can read them.
///
/// Thread contract: main thread only.
class NowPlayingCenter {
public:
    /// One call of a setter: either an information dictionary or a state.
    struct Publication {
        Value info;
        std::optional<PlaybackState> state;
    };
    using Observer = std::function<void(const Publication&)>;

    /// How many publications are kept; the oldest go first, so the record
    /// stays small while a song reports its position many times a second.
    static constexpr std::size_t kRecordLimit = 1024;

    static NowPlayingCenter& defaultCenter();

    NowPlayingCenter() = default;
    NowPlayingCenter(const NowPlayingCenter&) = delete;
    NowPlayingCenter& operator=(const NowPlayingCenter&) = delete;

    void setNowPlayingInfo(Value info);
    const Value& nowPlayingInfo() const { return info_; }
    void setPlaybackState(PlaybackState state);
    PlaybackState playbackState() const { return state_; }

    const std::deque<Publication>& publications() const { return publications_; }
    void clearPublications() { publications_.clear(); }

    /// Called after every publication, in the order observers were added.
    [[nodiscard]] Subscription addObserver(Observer observer);

private:
    void publish(Publication publication);

    Value info_;
    PlaybackState state_ = PlaybackState::Unknown;
    std::deque<Publication> publications_;
    std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace plat
