#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/video/VideoDemuxer.h"
#include "platform/video/VideoFrameQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

/// Counts of the pictures of a play, shared by its threads.
struct VideoFrameCounts {
    std::atomic<std::uint64_t> decoded{0};
    std::atomic<std::uint64_t> dropped{0};
};

/// Decodes the video stream on a thread of its own, with the codec's frame
/// threads, and converts each picture straight into a pooled bitmap at the
/// size it will be shown. A picture that comes off the decoder already
/// later than its own duration is dropped before it is converted; after a
/// seek, the pictures before the target are passed over and the one at it
/// is kept.
///
/// Thread contract: `setTargetSize` and `drained` from any thread. The
/// owner stops the read-ahead and the frame queue before destroying it;
/// the destructor joins the thread.
class VideoDecoder {
public:
    /// The longest side a picture is converted to when no layer said its size.
    static constexpr double kLargestUnshown = 1920;

    /// Nothing when the stream's codec cannot be opened. `clock` is the
    /// time being heard, as the main thread last saw it.
    static std::unique_ptr<VideoDecoder> create(const VideoStreamInfo& stream, ReadAhead& readAhead,
                                                VideoFrameQueue& frames, const std::atomic<double>& clock,
                                                VideoFrameCounts& counts);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    /// The picture's size in pixels with its pixel aspect applied.
    Size naturalSize() const { return natural_; }
    /// The box, in pixels, that pictures are fitted into from now on, aspect
    /// kept; an empty size goes back to the natural size (at most
    /// kLargestUnshown on its longer side).
    void setTargetSize(Size pixels);
    /// Whether every picture of `serial` has been decoded.
    bool drained(int serial) const { return drainedSerial_ == serial; }

private:
    struct Codec;

    VideoDecoder(std::unique_ptr<Codec> codec, const VideoStreamInfo& stream, ReadAhead& readAhead,
                 VideoFrameQueue& frames, const std::atomic<double>& clock, VideoFrameCounts& counts);
    void run();
    Size targetSize() const;

    const std::unique_ptr<Codec> codec_;
    const double timeBase_;
    const std::int64_t startTicks_;
    const double frameDuration_;
    const Size natural_;
    ReadAhead& readAhead_;
    VideoFrameQueue& frames_;
    const std::atomic<double>& clock_;
    VideoFrameCounts& counts_;
    mutable std::mutex sizeMutex_;
    Size target_;
    std::atomic<int> drainedSerial_{-1};
    std::thread thread_;
};

}  // namespace plat
