#pragma once

#include <functional>
#include <mutex>

/// Connects the media keys and the system's now-playing controls to the
/// player. For now it only carries the seek action that the audio player
/// installs.
///
/// Thread contract: every operation from any thread.
class MediaKeyManager {
public:
    /// Receives a position in seconds.
    using PositionBlock = std::function<void(float seconds)>;

    /// Made at the first call, alive for the whole run.
    static MediaKeyManager& shareInstance();

    /// Empty until the audio player installs it.
    PositionBlock blockOfChangePlaybackPosition() const;
    void setBlockOfChangePlaybackPosition(PositionBlock block);

private:
    MediaKeyManager() = default;

    mutable std::mutex mutex_;
    PositionBlock blockOfChangePlaybackPosition_;
};
