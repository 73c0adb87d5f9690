#pragma once

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"
#include "platform/video/VideoAsset.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

/// The name of the notification posted on the default centre, with the item
/// as its object, when the playhead reaches the item's end.
inline constexpr const char* kVideoPlayerItemDidPlayToEndTimeNotification =
    "VideoPlayerItemDidPlayToEndTimeNotification";

/// The properties of an item that can be observed.
enum class VideoItemKey { Status, LoadedTimeRanges, Duration, PlaybackBufferEmpty, PlaybackLikelyToKeepUp };

/// One play of an asset. A demux thread reads the container ahead; the
/// playhead moves on the current `plat::Clock` at the rate the player sets,
/// and never past what has been read. No picture is decoded, no sound made:
/// readiness, duration, loaded range, buffering and the end come from the
/// real container and the real reads.
///
/// Thread contract: main thread. Changes found on the demux thread are
/// applied on the main queue; observers are called there, asynchronously.
class VideoPlayerItem : public Object, public std::enable_shared_from_this<VideoPlayerItem> {
public:
    enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
    struct TimeRange {
        double start = 0;
        double duration = 0;
    };

    /// Seconds read ahead of the playhead from which the item is likely to
    /// keep up (as it is once everything has been read).
    static constexpr double kLikelyToKeepUpAhead = 2.0;
    /// How often the moving playhead is checked against the read end and
    /// the item's end.
    static constexpr double kPlayheadTick = 0.02;

    /// Starts reading at once.
    static std::shared_ptr<VideoPlayerItem> create(std::shared_ptr<VideoAsset> asset);
    ~VideoPlayerItem() override;

    const std::shared_ptr<VideoAsset>& asset() const { return asset_; }
    Status status() const { return status_; }
    /// Seconds; nothing while unknown or indefinite.
    std::optional<double> duration() const { return duration_; }
    /// One range from 0 to the highest time read; empty before anything.
    std::vector<TimeRange> loadedTimeRanges() const;
    /// True until something is read, and whenever the playing playhead has
    /// caught up with the reads before the end.
    bool isPlaybackBufferEmpty() const { return bufferEmpty_; }
    bool isPlaybackLikelyToKeepUp() const { return likelyToKeepUp_; }
    /// Seconds.
    double currentTime() const;

    /// Calls `block` on the main queue after every change of `key`, and once
    /// at once when `initial`, until the subscription ends.
    [[nodiscard]] Subscription observe(VideoItemKey key, bool initial, std::function<void()> block);

private:
    friend class VideoPlayer;
    explicit VideoPlayerItem(std::shared_ptr<VideoAsset> asset);

    void setRate(double rate);
    double rate() const { return rate_; }
    void seekTo(double seconds);

    void applyDemuxer();
    /// Moves the playhead to now and draws every consequence from it.
    void advance();
    void updateBuffering();
    void changed(VideoItemKey key);
    /// The duration, or without one the read end once everything was read.
    double endTime() const;
    /// Everything up to the end has been read, the stream's end or not.
    bool readAll() const;

    struct Observer {
        VideoItemKey key;
        std::function<void()> block;
    };

    const std::shared_ptr<VideoAsset> asset_;
    std::unique_ptr<VideoDemuxer> demuxer_;
    VideoDemuxer::Snapshot read_;
    Status status_ = Status::Unknown;
    std::optional<double> duration_;
    bool bufferEmpty_ = true;
    bool likelyToKeepUp_ = false;
    bool ended_ = false;
    bool stalled_ = false;
    double rate_ = 0;
    double anchorPosition_ = 0;
    Clock::TimePoint anchorTime_;
    std::shared_ptr<RunLoopTimer> tick_;
    std::map<int, std::shared_ptr<Observer>> observers_;
    int nextObserver_ = 0;
};

}  // namespace plat
