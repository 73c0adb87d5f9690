#include "platform/video/VideoPlayerItem.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemLog.h"
#include "platform/video/VideoSound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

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
    // Wake every thread that waits on the others, then join them.
    demuxer_->readAhead().stop();
    frames_.stop();
    decoder_.reset();
    sound_.reset();
    demuxer_.reset();
}

std::vector<VideoPlayerItem::TimeRange> VideoPlayerItem::loadedTimeRanges() const {
    if (read_.demuxedEnd <= 0) return {};
    const double from = std::min(currentTime(), read_.demuxedEnd);
    return {TimeRange{from, read_.demuxedEnd - from}};
}

double VideoPlayerItem::endTime() const {
    if (duration_) return *duration_;
    return read_.reachedEnd ? read_.demuxedEnd : std::numeric_limits<double>::infinity();
}

bool VideoPlayerItem::readAll() const { return read_.reachedEnd || (duration_ && read_.demuxedEnd >= *duration_); }

double VideoPlayerItem::currentTime() const {
    if (ended_) return anchorPosition_;
    if (sound_ && !soundOver_) return std::min(sound_->heardTime(), endTime());
    if (rate_ <= 0 || stalled_) return anchorPosition_;
    const double limit = readAll() ? endTime() : std::min(read_.demuxedEnd, endTime());
    const double moved = anchorPosition_ + rate_ * secondsBetween(anchorTime_, Clock::current()->now());
    return std::min(moved, std::max(limit, anchorPosition_));
}

Size VideoPlayerItem::presentationSize() const { return decoder_ ? decoder_->naturalSize() : Size{}; }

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
    VideoDemuxer::Snapshot read = demuxer_->snapshot();
    if (read.serial != serial_) {
        // Reading from before the latest seek: what it held is dropped, and
        // counting it would let the playhead run on from the target.
        read.demuxedEnd = read_.demuxedEnd;
        read.reachedEnd = read_.reachedEnd;
    }
    advance();  // up to now under what was read before
    const double before = read_.demuxedEnd;
    read_ = read;
    if (read.state == VideoDemuxer::State::Open && status_ == Status::Unknown) {
        asset_->setTracks(read.tracks);
        duration_ = read.duration;
        startDecoding();
        status_ = Status::ReadyToPlay;
        if (duration_) changed(VideoItemKey::Duration);
        changed(VideoItemKey::Status);
    } else if (read.state == VideoDemuxer::State::Failed && status_ != Status::Failed) {
        status_ = Status::Failed;
        changed(VideoItemKey::Status);
    }
    if (read.demuxedEnd != before) changed(VideoItemKey::LoadedTimeRanges);
    advance();
    updateTimer();
}

void VideoPlayerItem::startDecoding() {
    if (const VideoStreamInfo* video = demuxer_->video())
        decoder_ = VideoDecoder::create(*video, demuxer_->readAhead(), frames_, publishedTime_, counts_);
    if (decoder_) decoder_->setTargetSize(outputSize_);
    awaitingSince_ = Clock::current()->now();
    const VideoStreamInfo* audio = demuxer_->audio();
    if (audio) sound_ = VideoSound::create(*audio, demuxer_->readAhead());
    if (sound_) {
        sound_->setVolume(gain_);
        if (serial_ != 0) sound_->seek(anchorPosition_, serial_);
        return;
    }
    systemLog(audio ? "video: the sound output cannot open; the video plays without sound"
                    : "video: the video has no sound it can play; it plays without sound");
}

void VideoPlayerItem::loseSound() {
    anchorPosition_ = currentTime();
    anchorTime_ = Clock::current()->now();
    sound_.reset();
    systemLog("video: the sound output failed; the video plays on without sound");
}

bool VideoPlayerItem::drained() const {
    const bool soundDone = !sound_ || sound_->drained();
    const bool pictureDone = !decoder_ || (decoder_->drained(serial_) && frames_.empty());
    return soundDone && pictureDone;
}

void VideoPlayerItem::advance() {
    if (sound_ && sound_->failed()) loseSound();
    anchorPosition_ = currentTime();
    anchorTime_ = Clock::current()->now();
    // A sound track shorter than the pictures, or cut short, would hold
    // the last of them back for ever.
    if (sound_ && !soundOver_ && readAll() && sound_->drained()) soundOver_ = true;
    if (status_ != Status::ReadyToPlay) return;
    // The heard sound may stop short of the duration: then the end is when
    // both streams have played out.
    const bool atEnd = anchorPosition_ >= endTime() || (sound_ && readAll() && drained());
    if (!ended_ && rate_ > 0 && atEnd) {
        ended_ = true;
        rate_ = 0;
        if (std::isfinite(endTime())) anchorPosition_ = endTime();
        updateRunning();
        updateTimer();
        NotificationCenter::defaultCenter().post(kVideoPlayerItemDidPlayToEndTimeNotification,
                                                 Value(std::static_pointer_cast<Object>(shared_from_this())));
        return;
    }
    updateBuffering();
    updateRunning();
}

void VideoPlayerItem::updateBuffering() {
    // Until the demuxer takes the latest seek up, nothing is known of what
    // it holds from the target: the playhead waits there, and the buffer
    // keeps the state it had.
    if (read_.serial != serial_) return;
    const double ahead = read_.demuxedEnd - anchorPosition_;
    const bool likely = readAll() || ahead >= kLikelyToKeepUpAhead;
    // Empty from the start until something is read, and again whenever the
    // moving playhead catches up with the reads. The heard sound stops a
    // little short of them, where its queue runs dry.
    const double caughtUp = sound_ ? kSoundCaughtUp : 0;
    const bool empty = !readAll() && ahead <= caughtUp && (rate_ > 0 || bufferEmpty_);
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

void VideoPlayerItem::updateRunning() {
    // The sound holds in a pause and in a stall; the picture follows it.
    // It also holds until the first picture after the start or a seek is
    // on screen: the decoder's first picture comes a few frames' time after
    // the first sound, which would otherwise be heard ahead of it.
    if (sound_)
        sound_->setRunning(status_ == Status::ReadyToPlay && rate_ > 0 && !stalled_ && !ended_ &&
                           !soundWaitsForPicture());
}

bool VideoPlayerItem::soundWaitsForPicture() const {
    return awaitingFrame_ && decoder_ && !decoder_->drained(serial_) &&
           secondsBetween(awaitingSince_, Clock::current()->now()) < kLongestPictureWait;
}

void VideoPlayerItem::updateTimer() {
    const bool wanted = status_ == Status::ReadyToPlay && (rate_ > 0 || (awaitingFrame_ && decoder_));
    if (wanted == (tick_ != nullptr)) return;
    if (!wanted) {
        tick_->invalidate();
        tick_.reset();
        return;
    }
    tick_ = RunLoopTimer::create(fromSeconds(kPresentationTick), true, [weak = weak_from_this()](RunLoopTimer&) {
        if (const auto self = weak.lock()) self->tick();
    });
    RunLoop::main().addTimer(tick_, RunLoopMode::Default);
    RunLoop::main().addTimer(tick_, RunLoopMode::EventTracking);
}

void VideoPlayerItem::tick() {
    advance();
    present();
    updateTimer();
}

void VideoPlayerItem::present() {
    if (!decoder_) return;
    frames_.reclaim();
    const double now = currentTime();
    publishedTime_.store(now, std::memory_order_relaxed);
    int skipped = 0;
    std::optional<VideoFrame> frame = frames_.takeDue(now, awaitingFrame_, &skipped);
    counts_.dropped.fetch_add(static_cast<std::uint64_t>(skipped), std::memory_order_relaxed);
    if (!frame) return;
    frames_.recycle(std::move(shown_.image));
    shown_ = std::move(*frame);
    awaitingFrame_ = false;
    ++framesShown_;
    offsets_.add(shown_.time - now);
    updateRunning();
    if (frameHandler_) frameHandler_();
}

VideoPlaybackCounters VideoPlayerItem::counters() const {
    VideoPlaybackCounters counters;
    counters.framesDecoded = counts_.decoded.load(std::memory_order_relaxed);
    counters.framesDropped = counts_.dropped.load(std::memory_order_relaxed);
    counters.framesShown = framesShown_;
    counters.offsets = offsets_;
    return counters;
}

void VideoPlayerItem::setRate(double rate) {
    advance();
    rate_ = ended_ ? 0 : rate;
    advance();
    updateTimer();
}

void VideoPlayerItem::seekTo(double seconds) {
    advance();
    const double target = std::clamp(seconds, 0.0, endTime());
    anchorPosition_ = target;
    anchorTime_ = Clock::current()->now();
    if (target < endTime()) ended_ = false;
    soundOver_ = false;
    serial_ = demuxer_->seek(target);
    // Nothing is held from the target on until the demuxer reads it again.
    const double before = read_.demuxedEnd;
    read_.demuxedEnd = target;
    read_.reachedEnd = false;
    if (before != target) changed(VideoItemKey::LoadedTimeRanges);
    frames_.flush(serial_);
    publishedTime_.store(target, std::memory_order_relaxed);
    if (sound_) sound_->seek(target, serial_);
    awaitingFrame_ = true;
    awaitingSince_ = Clock::current()->now();
    advance();
    updateTimer();
}

void VideoPlayerItem::setVolume(float gain) {
    gain_ = gain;
    if (sound_) sound_->setVolume(gain);
}

void VideoPlayerItem::setOutputSize(Size pixels) {
    outputSize_ = pixels;
    if (decoder_) decoder_->setTargetSize(pixels);
}

}  // namespace plat
