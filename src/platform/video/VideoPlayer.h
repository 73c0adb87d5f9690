#pragma once

#include "platform/subscription/Subscription.h"
#include "platform/video/VideoPlayerItem.h"

#include <functional>
#include <map>
#include <memory>

namespace plat {

class Image;

/// A player of one item: play and pause set the item's rate (1.0 and 0),
/// the volume is the gain of the item's sound, seeks complete on the main
/// queue, and periodic time observers tick on the main run loop. Layers
/// that show the pictures follow them through frame observers.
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
    /// Clamped to 0–1; a value that is not a number counts as 1.
    void setVolume(float volume);
    /// Seconds.
    double currentTime() const;
    /// Moves the playhead; `completion` runs on the main queue afterwards
    /// with true.
    void seekToTime(double seconds, std::function<void(bool finished)> completion);
    /// Calls `block` with the current time every `interval` seconds on the
    /// main run loop, in every mode, until the subscription ends.
    [[nodiscard]] Subscription addPeriodicTimeObserver(double interval, std::function<void(double seconds)> block);

    /// The picture shown now; nothing before the first.
    const std::shared_ptr<Image>& currentFrame() const { return item_->currentFrame(); }
    /// Calls `block` on the main loop whenever another picture is shown,
    /// and once more as the player goes, until the subscription ends.
    [[nodiscard]] Subscription addFrameObserver(std::function<void()> block);
    /// The pixels of the box a layer shows the picture in: pictures are
    /// converted to fit it, aspect kept. Empty for the picture's natural size.
    void setVideoOutputSize(Size pixels) { item_->setOutputSize(pixels); }
    VideoPlaybackCounters counters() const { return item_->counters(); }

private:
    using FrameObservers = std::map<int, std::shared_ptr<const std::function<void()>>>;

    void notifyFrame();

    const std::shared_ptr<VideoPlayerItem> item_;
    float volume_ = 1.0f;
    const std::shared_ptr<FrameObservers> frameObservers_ = std::make_shared<FrameObservers>();
    int nextFrameObserver_ = 0;
};

}  // namespace plat
