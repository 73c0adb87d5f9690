/*
 * Drives one item on behalf of its callers: rate, volume and seeks pass straight through, and the
 * item's single frame handler is fanned out to a map of observers. Observer ids only rise, so the
 * map's order is the order of subscribing. The subscriptions handed out hold no reference to the
 * player itself.
 */
#include "platform/video/VideoPlayer.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace plat {

VideoPlayer::VideoPlayer(std::shared_ptr<VideoPlayerItem> item) : item_(std::move(item)) {
    item_->setFrameHandler([this] { notifyFrame(); });
}

VideoPlayer::~VideoPlayer() {
    // The item is shared and may outlive the player, while its handler holds a bare this.
    item_->setFrameHandler(nullptr);
    item_->setRate(0);
    // The layers showing this player go back to their background.
    notifyFrame();
}

void VideoPlayer::notifyFrame() {
    // An observer may end its own subscription, or another's, while called;
    // walking by id copies nothing that allocates.
    for (auto it = frameObservers_->begin(); it != frameObservers_->end();) {
        const int id = it->first;
        // This copy keeps the function alive if it erases its own entry while running.
        const auto block = it->second;
        (*block)();
        // If block 0 erases 1, the walk resumes at 2; a block added during the walk is also
        // called.
        it = frameObservers_->upper_bound(id);
    }
}

void VideoPlayer::play() { item_->setRate(1.0); }

void VideoPlayer::pause() { item_->setRate(0); }

double VideoPlayer::rate() const { return item_->rate(); }

void VideoPlayer::setVolume(float volume) {
    volume_ = std::isnan(volume) ? 1.0f : std::clamp(volume, 0.0f, 1.0f);
    item_->setVolume(volume_);
}

double VideoPlayer::currentTime() const { return item_->currentTime(); }

void VideoPlayer::seekToTime(double seconds, std::function<void(bool finished)> completion) {
    item_->seekTo(seconds);
    // Must not be empty; it does not wait for the picture at the new position.
    DispatchQueue::main()->async([completion = std::move(completion)] { completion(true); });
}

Subscription VideoPlayer::addPeriodicTimeObserver(double interval, std::function<void(double seconds)> block) {
    const std::weak_ptr<VideoPlayerItem> weak = item_;
    auto timer = RunLoopTimer::create(fromSeconds(interval), true, [weak, block = std::move(block)](RunLoopTimer&) {
        // Held weakly, so a running timer does not keep the item alive.
        if (const auto item = weak.lock()) block(item->currentTime());
    });
    RunLoop::main().addTimer(timer, RunLoopMode::Default);
    RunLoop::main().addTimer(timer, RunLoopMode::EventTracking);
    return Subscription([timer] { timer->invalidate(); });
}

Subscription VideoPlayer::addFrameObserver(std::function<void()> block) {
    const int id = nextFrameObserver_++;
    (*frameObservers_)[id] = std::make_shared<const std::function<void()>>(std::move(block));
    return Subscription([weak = std::weak_ptr<FrameObservers>(frameObservers_), id] {
        if (const auto observers = weak.lock()) observers->erase(id);
    });
}

}  // namespace plat
