#include "platform/video/VideoPlayerItem.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

namespace plat {

namespace {

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::shared_ptr<VideoPlayerItem> VideoPlayerItem::create(std::shared_ptr<VideoAsset> asset) {
    std::shared_ptr<VideoPlayerItem> item(new VideoPlayerItem(std::move(asset)));
    // The demux thread announces changes as they come; one application on
    // the main queue at a time takes in all of them.
    auto posted = std::make_shared<std::atomic<bool>>(false);
    const std::weak_ptr<VideoPlayerItem> weak = item;
    item->demuxer_ = std::make_unique<VideoDemuxer>(item->asset_->url(), [weak, posted] {
        if (posted->exchange(true)) return;
        DispatchQueue::main()->async([weak, posted] {
            posted->store(false);
            if (const auto self = weak.lock()) self->applyDemuxer();
        });
    });
    return item;
}

VideoPlayerItem::VideoPlayerItem(std::shared_ptr<VideoAsset> asset)
    : asset_(std::move(asset)), anchorTime_(Clock::current()->now()) {}

VideoPlayerItem::~VideoPlayerItem() {
    if (tick_) tick_->invalidate();
}

std::vector<VideoPlayerItem::TimeRange> VideoPlayerItem::loadedTimeRanges() const {
    if (read_.demuxedEnd <= 0) return {};
    return {TimeRange{0, read_.demuxedEnd}};
}

double VideoPlayerItem::endTime() const {
    if (duration_) return *duration_;
    return read_.reachedEnd ? read_.demuxedEnd : std::numeric_limits<double>::infinity();
}

bool VideoPlayerItem::readAll() const {
    return read_.reachedEnd || (duration_ && read_.demuxedEnd >= *duration_);
}

double VideoPlayerItem::currentTime() const {
    if (rate_ <= 0 || stalled_ || ended_) return anchorPosition_;
    const double limit = readAll() ? endTime() : std::min(read_.demuxedEnd, endTime());
    const double moved = anchorPosition_ + rate_ * secondsBetween(anchorTime_, Clock::current()->now());
    return std::min(moved, std::max(limit, anchorPosition_));
}

Subscription VideoPlayerItem::observe(VideoItemKey key, bool initial, std::function<void()> block) {
    const int id = nextObserver_++;
    observers_[id] = std::make_shared<Observer>(Observer{key, std::move(block)});
    if (initial) {
        const std::weak_ptr<Observer> weak = observers_[id];
        DispatchQueue::main()->async([weak] {
            if (const auto observer = weak.lock()) observer->block();
        });
    }
    return Subscription([weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) self->observers_.erase(id);
    });
}

void VideoPlayerItem::changed(VideoItemKey key) {
    for (const auto& [id, observer] : observers_) {
        if (observer->key != key) continue;
        DispatchQueue::main()->async([weak = std::weak_ptr<Observer>(observer)] {
            if (const auto o = weak.lock()) o->block();
        });
    }
}

void VideoPlayerItem::applyDemuxer() {
    const VideoDemuxer::Snapshot read = demuxer_->snapshot();
    advance();  // up to now under what was read before
    const double before = read_.demuxedEnd;
    read_ = read;
    if (read.state == VideoDemuxer::State::Open && status_ == Status::Unknown) {
        asset_->setTracks(read.tracks);
        duration_ = read.duration;
        status_ = Status::ReadyToPlay;
        if (duration_) changed(VideoItemKey::Duration);
        changed(VideoItemKey::Status);
    } else if (read.state == VideoDemuxer::State::Failed && status_ != Status::Failed) {
        status_ = Status::Failed;
        changed(VideoItemKey::Status);
    }
    if (read.demuxedEnd != before) changed(VideoItemKey::LoadedTimeRanges);
    advance();
}

void VideoPlayerItem::advance() {
    anchorPosition_ = currentTime();
    anchorTime_ = Clock::current()->now();
    if (status_ != Status::ReadyToPlay) return;
    if (!ended_ && rate_ > 0 && anchorPosition_ >= endTime()) {
        ended_ = true;
        rate_ = 0;
        if (tick_) tick_->invalidate();
        NotificationCenter::defaultCenter().post(kVideoPlayerItemDidPlayToEndTimeNotification,
                                                 Value(std::static_pointer_cast<Object>(shared_from_this())));
        return;
    }
    updateBuffering();
}

void VideoPlayerItem::updateBuffering() {
    const double ahead = read_.demuxedEnd - anchorPosition_;
    const bool likely = readAll() || ahead >= kLikelyToKeepUpAhead;
    // Empty from the start until something is read, and again whenever the
    // moving playhead catches up with the reads.
    const bool empty = !readAll() && ahead <= 0 && (rate_ > 0 || bufferEmpty_);
    // After a stall the playhead waits until the item can keep up again.
    if (empty) stalled_ = true;
    if (likely) stalled_ = false;
    if (empty != bufferEmpty_) {
        bufferEmpty_ = empty;
        changed(VideoItemKey::PlaybackBufferEmpty);
    }
    if (likely != likelyToKeepUp_) {
        likelyToKeepUp_ = likely;
        changed(VideoItemKey::PlaybackLikelyToKeepUp);
    }
}

void VideoPlayerItem::setRate(double rate) {
    advance();
    rate_ = ended_ ? 0 : rate;
    if (tick_) tick_->invalidate();
    tick_.reset();
    if (rate_ > 0) {
        tick_ = RunLoopTimer::create(fromSeconds(kPlayheadTick), true, [weak = weak_from_this()](RunLoopTimer&) {
            if (const auto self = weak.lock()) self->advance();
        });
        RunLoop::main().addTimer(tick_, RunLoopMode::Default);
        RunLoop::main().addTimer(tick_, RunLoopMode::EventTracking);
    }
    advance();
}

void VideoPlayerItem::seekTo(double seconds) {
    advance();
    anchorPosition_ = std::clamp(seconds, 0.0, endTime());
    if (anchorPosition_ < endTime()) ended_ = false;
    advance();
}

}  // namespace plat
