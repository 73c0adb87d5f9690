#pragma once

#include "platform/subscription/Subscription.h"
#include "platform/video/VideoPlayerItem.h"

#include <functional>
#include <memory>

namespace plat {

/// A headless player of one item: play and pause set the item's rate (1.0
/// and 0), the volume is kept for a sound output to come, seeks complete on
/// the main queue, and periodic time observers tick on the main run loop.
///
/// Thread contract: main thread.
class VideoPlayer {
public:
    explicit VideoPlayer(std::shared_ptr<VideoPlayerItem> item);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    const std::shared_ptr<VideoPlayerItem>& currentItem() const { return item_; }
    void play();
    void pause();
    /// 1.0 while playing, 0 while paused or once the item ended.
    double rate() const;
    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume; }
    /// Seconds.
    double currentTime() const;
    /// Moves the playhead; `completion` runs on the main queue afterwards
    /// with true.
    void seekToTime(double seconds, std::function<void(bool finished)> completion);
    /// Calls `block` with the current time every `interval` seconds on the
    /// main run loop, in every mode, until the subscription ends.
    [[nodiscard]] Subscription addPeriodicTimeObserver(double interval, std::function<void(double seconds)> block);

private:
    const std::shared_ptr<VideoPlayerItem> item_;
    float volume_ = 1.0f;
};

}  // namespace plat
