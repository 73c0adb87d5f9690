/*
 * Guards the stored seek action with a mutex; the getter returns a copy, so callers run it without
 * holding the lock.
 */
#include "player/MediaKeyManager.h"

MediaKeyManager& MediaKeyManager::shareInstance() {
    static MediaKeyManager instance;
    return instance;
}

MediaKeyManager::PositionBlock MediaKeyManager::blockOfChangePlaybackPosition() const {
    std::lock_guard lock(mutex_);
    return blockOfChangePlaybackPosition_;
}

void MediaKeyManager::setBlockOfChangePlaybackPosition(PositionBlock block) {
    std::lock_guard lock(mutex_);
    blockOfChangePlaybackPosition_ = std::move(block);
}
