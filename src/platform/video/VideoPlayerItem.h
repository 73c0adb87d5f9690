#pragma once

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"
#include "platform/video/VideoAsset.h"
#include "platform/video/VideoDecoder.h"
#include "platform/video/VideoFrameQueue.h"
#include "platform/video/VideoPlaybackCounters.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

class VideoSound;

/// The name of the notification posted on the default centre, with the item
/// as its object, when the playhead reaches the item's end.
inline constexpr const char* kVideoPlayerItemDidPlayToEndTimeNotification =
    "VideoPlayerItemDidPlayToEndTimeNotification";

/// The properties of an item that can be observed.
enum class VideoItemKey { Status, LoadedTimeRanges, Duration, PlaybackBufferEmpty, PlaybackLikelyToKeepUp };

/// One play of an asset. A demux thread reads the container a bounded way
/// ahead; a decode thread makes the pictures and a sound thread plays the
/// sound. What is heard is the playhead; an item without sound, or whose
/// sound output cannot open, moves its playhead on the current
/// `plat::Clock` instead. A main-loop timer shows each picture when its
/// time comes. The playhead moves at the rate the player sets and never
/// past what has been read.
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
    /// How close to what has been read the heard sound stops when it runs
    /// out: what its queue and its decoder keep back.
    static constexpr double kSoundCaughtUp = 0.1;
    /// How often, while playing, the playhead is checked against the read
    /// end and the item's end, and the due picture is shown.
    static constexpr double kPresentationTick = 0.005;
    /// How long, at most, the sound waits for the first picture after the
    /// start or a seek; a video whose pictures do not come sounds anyway.
    static constexpr double kLongestPictureWait = 1.0;

    /// Starts reading at once.
    static std::shared_ptr<VideoPlayerItem> create(std::shared_ptr<VideoAsset> asset);
    ~VideoPlayerItem() override;

    const std::shared_ptr<VideoAsset>& asset() const { return asset_; }
    Status status() const { return status_; }
    /// Seconds; nothing while unknown or indefinite.
    std::optional<double> duration() const { return duration_; }
    /// What is held ahead: from the playhead to the end of what has been
    /// read; empty before anything.
    std::vector<TimeRange> loadedTimeRanges() const;
    /// True until something is read, and whenever the playing playhead has
    /// caught up with the reads before the end.
    bool isPlaybackBufferEmpty() const { return bufferEmpty_; }
    bool isPlaybackLikelyToKeepUp() const { return likelyToKeepUp_; }
    /// Seconds.
    double currentTime() const;
    /// The picture's size in pixels with its pixel aspect applied; empty
    /// without a picture stream or before the item is ready.
    Size presentationSize() const;

    /// Calls `block` on the main queue after every change of `key`, and once
    /// at once when `initial`, until the subscription ends.
    [[nodiscard]] Subscription observe(VideoItemKey key, bool initial, std::function<void()> block);

private:
    friend class VideoPlayer;
    explicit VideoPlayerItem(std::shared_ptr<VideoAsset> asset);

    void setRate(double rate);
    double rate() const { return rate_; }
    void seekTo(double seconds);
    void setVolume(float gain);
    /// Pixels of the box the picture is shown in; empty for the natural size.
    void setOutputSize(Size pixels);
    /// Called on the main loop whenever another picture is shown.
    void setFrameHandler(std::function<void()> handler) { frameHandler_ = std::move(handler); }
    const std::shared_ptr<Image>& currentFrame() const { return shown_.image; }
    VideoPlaybackCounters counters() const;

    void applyDemuxer();
    void startDecoding();
    /// The heard sound stopped for good: the picture goes on by the clock.
    void loseSound();
    /// Moves the playhead to now and draws every consequence from it.
    void advance();
    void updateBuffering();
    void updateRunning();
    bool soundWaitsForPicture() const;
    void updateTimer();
    void tick();
    void present();
    void changed(VideoItemKey key);
    /// The duration, or without one the read end once everything was read.
    double endTime() const;
    /// Everything up to the end has been read, the stream's end or not.
    bool readAll() const;
    bool drained() const;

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

    // Decoding, once the item is ready.
    int serial_ = 0;
    float gain_ = 1.0f;
    Size outputSize_;
    std::unique_ptr<VideoSound> sound_;
    /// The sound has played out before the pictures: they go on by the
    /// clock from where it stopped, until a seek.
    bool soundOver_ = false;
    VideoFrameQueue frames_;
    VideoFrameCounts counts_;
    /// The playhead as the main loop last saw it, for the decode thread.
    std::atomic<double> publishedTime_{0};
    std::unique_ptr<VideoDecoder> decoder_;
    /// Until the first picture after the start or a seek is shown, it is
    /// shown whatever its time, playing or not.
    bool awaitingFrame_ = true;
    /// When the picture awaited began to be awaited.
    Clock::TimePoint awaitingSince_;
    VideoFrame shown_;
    std::function<void()> frameHandler_;
    std::uint64_t framesShown_ = 0;
    VideoPlaybackCounters::Offsets offsets_;
};

}  // namespace plat
