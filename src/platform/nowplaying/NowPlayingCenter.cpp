/*
 * Stores the latest info or state, then records each change and hands it to the observers before
 * the setter returns.
 */
#include "platform/nowplaying/NowPlayingCenter.h"

#include <algorithm>

namespace plat {

NowPlayingCenter& NowPlayingCenter::defaultCenter() {
    static NowPlayingCenter center;
    return center;
}

void NowPlayingCenter::setNowPlayingInfo(Value info) {
    info_ = info;
    publish({std::move(info), std::nullopt});
}

void NowPlayingCenter::setPlaybackState(PlaybackState state) {
    state_ = state;
    publish({Value(), state});
}

void NowPlayingCenter::publish(Publication publication) {
    if (publications_.size() == kRecordLimit) publications_.pop_front();
    publications_.push_back(publication);
    // A copy, so that an observer may end its own subscription.
    const auto observers = observers_;
    // An observer ended by an earlier one in this pass still runs, since the copy holds it.
    for (const auto& observer : observers) (*observer)(publication);
}

Subscription NowPlayingCenter::addObserver(Observer observer) {
    auto held = std::make_shared<Observer>(std::move(observer));
    observers_.push_back(held);
    // Matching by pointer ends just this registration; the captured centre must still exist then.
    return Subscription([this, held] { std::erase(observers_, held); });
}

}  // namespace plat
