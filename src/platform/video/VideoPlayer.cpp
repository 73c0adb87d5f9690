#include "platform/video/VideoPlayer.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"

namespace plat {

VideoPlayer::VideoPlayer(std::shared_ptr<VideoPlayerItem> item) : item_(std::move(item)) {}

VideoPlayer::~VideoPlayer() { item_->setRate(0); }

void VideoPlayer::play() { item_->setRate(1.0); }

void VideoPlayer::pause() { item_->setRate(0); }

double VideoPlayer::rate() const { return item_->rate(); }

double VideoPlayer::currentTime() const { return item_->currentTime(); }

void VideoPlayer::seekToTime(double seconds, std::function<void(bool finished)> completion) {
    item_->seekTo(seconds);
    DispatchQueue::main()->async([completion = std::move(completion)] { completion(true); });
}

Subscription VideoPlayer::addPeriodicTimeObserver(double interval, std::function<void(double seconds)> block) {
    const std::weak_ptr<VideoPlayerItem> weak = item_;
    auto timer = RunLoopTimer::create(fromSeconds(interval), true,
                                      [weak, block = std::move(block)](RunLoopTimer&) {
                                          if (const auto item = weak.lock()) block(item->currentTime());
                                      });
    RunLoop::main().addTimer(timer, RunLoopMode::Default);
    RunLoop::main().addTimer(timer, RunLoopMode::EventTracking);
    return Subscription([timer] { timer->invalidate(); });
}

}  // namespace plat
