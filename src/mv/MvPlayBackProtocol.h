#pragma once

#include <cstdint>

/// What the music-video view hears from its player. Calls arrive on the main
/// thread, always through an asynchronous dispatch to the main queue.
class MvPlayBackProtocol {
public:
    virtual ~MvPlayBackProtocol() = default;
    virtual void updatePosition(double positionMs, double durationMs) = 0;
    virtual void playbackStatus(std::uint64_t status) = 0;
    virtual void updateCachePosition(double cacheMs, double durationMs) = 0;
    virtual void playBuffing(bool buffing) = 0;
};
