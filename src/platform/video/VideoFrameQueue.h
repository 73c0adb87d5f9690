#pragma once

#include "platform/geometry/Geometry.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plat {

class Image;

/// A decoded picture, converted for showing.
struct VideoFrame {
    std::shared_ptr<Image> image;
    /// Seconds from the stream's start.
    double time = 0;
    double duration = 0;
    int serial = 0;
};

/// The pictures between the decode thread and the main thread: a pool of
/// bitmaps at the size they are shown, and a short queue of converted
/// pictures in time order. Once the pool is warm, passing pictures
/// allocates nothing.
///
/// Thread contract: `acquire` and `push` from the decode thread; `takeDue`,
/// `recycle`, `reclaim` and `flush` from the main thread; `stop` from any.
class VideoFrameQueue {
public:
    /// Converted pictures waiting to be shown.
    static constexpr std::size_t kCapacity = 3;
    /// Bitmaps of one size: the queue's, the one being converted, the one
    /// on screen and one that a reader of the screen may still hold.
    static constexpr std::size_t kPoolSize = kCapacity + 3;

    VideoFrameQueue();

    /// A bitmap of `pixels` for a picture of `serial`, waiting until the
    /// queue has room; nothing once stopped or once `serial` is stale.
    std::shared_ptr<Image> acquire(Size pixels, int serial);
    /// Queues a converted picture; one of a stale serial goes back at once.
    void push(VideoFrame frame);

    /// The newest picture whose time has come at `time` (or, with `first`,
    /// the first of the serial whatever its time), and through `skipped`
    /// how many older due pictures it passes over, which go back at once.
    std::optional<VideoFrame> takeDue(double time, bool first, int* skipped);
    /// A picture taken off the queue that is no longer shown: its bitmap
    /// goes back once nobody on the main thread holds it.
    void recycle(std::shared_ptr<Image> image);
    /// Gives back the recycled bitmaps that nobody holds any more.
    void reclaim();
    /// Drops every queued picture and takes only those of `serial` from now on.
    void flush(int serial);
    bool empty() const;
    void stop();

private:
    void giveBack(std::shared_ptr<Image> image);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // In time order; never longer than kCapacity.
    std::vector<VideoFrame> queued_;
    std::vector<std::shared_ptr<Image>> free_;
    // Bitmaps of the current size that exist, free or not.
    std::size_t made_ = 0;
    Size size_;
    int serial_ = 0;
    bool stopped_ = false;
    // Main thread only.
    std::vector<std::shared_ptr<Image>> recycled_;
};

}  // namespace plat
