/*
 * Hands converted pictures from the decoder to whoever shows them and passes the bitmaps back for
 * reuse. The decoder acquires a bitmap, fills it and pushes it; takeDue picks the picture to show,
 * and its bitmap returns through recycle and reclaim. After a flush, waits and pushes that carry
 * another serial come to nothing.
 */
#include "platform/video/VideoFrameQueue.h"

#include "platform/graphics/Image.h"

#include <algorithm>

namespace plat {

VideoFrameQueue::VideoFrameQueue() {
    queued_.reserve(kCapacity);
    free_.reserve(kPoolSize);
    recycled_.reserve(kPoolSize);
}

std::shared_ptr<Image> VideoFrameQueue::acquire(Size pixels, int serial) {
    std::unique_lock lock(mutex_);
    if (pixels != size_) {
        // Bitmaps of the old size are let go as they come back.
        free_.clear();
        // Old bitmaps still out stop counting, as giveBack turns them away by size.
        made_ = 0;
        size_ = pixels;
    }
    changed_.wait(lock, [&] {
        return stopped_ || serial != serial_ || (queued_.size() < kCapacity && (!free_.empty() || made_ < kPoolSize));
    });
    if (stopped_ || serial != serial_) return nullptr;
    if (!free_.empty()) {
        auto image = std::move(free_.back());
        free_.pop_back();
        return image;
    }
    // Counted before the lock is released, so the slot is taken while the allocation holds nobody
    // up.
    ++made_;
    lock.unlock();
    // Opaque, and marked so: a display server then takes the picture in as
    // a plain copy, not a blend through a bitmap of its own.
    return std::make_shared<Image>(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(pixels.width), static_cast<int>(pixels.height)),
        pixels);
}

// The caller holds mutex_. An image of another size, or one beyond the pool, is let go.
void VideoFrameQueue::giveBack(std::shared_ptr<Image> image) {
    if (!image || free_.size() >= kPoolSize) return;
    const Size pixels{static_cast<double>(image->pixelWidth()), static_cast<double>(image->pixelHeight())};
    if (pixels != size_) return;
    free_.push_back(std::move(image));
    changed_.notify_all();
}

void VideoFrameQueue::push(VideoFrame frame) {
    const std::lock_guard lock(mutex_);
    if (frame.serial != serial_ || stopped_) {
        giveBack(std::move(frame.image));
        return;
    }
    // Keeps the queue in time order, with equal times in push order.
    const auto at = std::ranges::upper_bound(queued_, frame.time, {}, &VideoFrame::time);
    queued_.insert(at, std::move(frame));
    changed_.notify_all();
}

std::optional<VideoFrame> VideoFrameQueue::takeDue(double time, bool first, int* skipped) {
    const std::lock_guard lock(mutex_);
    *skipped = 0;
    if (queued_.empty()) return std::nullopt;
    // At 1.05 with pictures at 1.00, 1.04 and 1.08, due is 2: the first goes back to the pool,
    // skipped is 1 and the second is returned.
    std::size_t due = 0;
    while (due < queued_.size() && queued_[due].time <= time) ++due;
    if (due == 0) {
        if (!first) return std::nullopt;
        due = 1;
    }
    for (std::size_t i = 0; i + 1 < due; ++i) giveBack(std::move(queued_[i].image));
    *skipped = static_cast<int>(due - 1);
    VideoFrame frame = std::move(queued_[due - 1]);
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(due));
    changed_.notify_all();
    return frame;
}

void VideoFrameQueue::recycle(std::shared_ptr<Image> image) {
    // recycled_ is touched without the lock, so recycle and reclaim must not run at the same time.
    if (image) recycled_.push_back(std::move(image));
}

void VideoFrameQueue::reclaim() {
    if (recycled_.empty()) return;
    const std::lock_guard lock(mutex_);
    std::erase_if(recycled_, [&](std::shared_ptr<Image>& image) {
        // Still held elsewhere, so it waits for a later reclaim; reuse now would overwrite a
        // picture in use.
        if (image.use_count() > 1) return false;
        giveBack(std::move(image));
        return true;
    });
}

void VideoFrameQueue::flush(int serial) {
    const std::lock_guard lock(mutex_);
    for (VideoFrame& frame : queued_) giveBack(std::move(frame.image));
    queued_.clear();
    serial_ = serial;
    changed_.notify_all();
}

bool VideoFrameQueue::empty() const {
    const std::lock_guard lock(mutex_);
    return queued_.empty();
}

void VideoFrameQueue::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

}  // namespace plat
