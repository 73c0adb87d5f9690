#pragma once

#include <cstdint>

/// Where a music video's playback stands.
enum class MvPlayBackStatus : std::uint64_t { Loading, Ready, Playing, Paused, Buffering, Ended, Failed };

/// What the music-video view hears from its player. Calls arrive on the main
/// thread, always through an asynchronous dispatch to the main queue.
class MvPlayBackProtocol {
public:
    virtual ~MvPlayBackProtocol() = default;
    virtual void updatePosition(double positionMs, double durationMs) = 0;
    virtual void playbackStatus(MvPlayBackStatus status) = 0;
    virtual void updateCachePosition(double cacheMs, double durationMs) = 0;
    virtual void playBuffering(bool buffering) = 0;
};
