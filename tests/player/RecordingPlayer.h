#pragma once

#include "engine/effects/AudioEffect.h"
#include "player/core/ZQCorePlayerManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace test {

/// A player over the real controller that keeps what the effect manager
/// hands it: the effects it registers, every volume and balance. Waits are
/// bounded.
class RecordingPlayer : public ZQCorePlayerManager {
public:
    /// Runs after each volume is recorded and handed on, on the setter's
    /// thread. Set it before the volumes start coming.
    std::function<void(float)> onVolume;

    void setVolume(float volume) override {
        {
            std::lock_guard lock(mutex_);
            volumes_.push_back(volume);
        }
        ZQCorePlayerManager::setVolume(volume);
        changed_.notify_all();
        if (onVolume) onVolume(volume);
    }
    using ZQCorePlayerManager::setVolume;

    void setBalance(float left, float right) override {
        {
            std::lock_guard lock(mutex_);
            balances_.emplace_back(left, right);
        }
        ZQCorePlayerManager::setBalance(left, right);
    }

    bool addAudioEffect(PlimoPlayer::AudioEffect* effect, std::int32_t trackIndex) override {
        {
            std::lock_guard lock(mutex_);
            effects_.emplace_back(effect, trackIndex);
        }
        return ZQCorePlayerManager::addAudioEffect(effect, trackIndex);
    }

    std::vector<float> volumes() const {
        std::lock_guard lock(mutex_);
        return volumes_;
    }
    std::vector<std::pair<float, float>> balances() const {
        std::lock_guard lock(mutex_);
        return balances_;
    }
    std::vector<std::pair<PlimoPlayer::AudioEffect*, std::int32_t>> effects() const {
        std::lock_guard lock(mutex_);
        return effects_;
    }
    /// The registered effect of that type, or null.
    PlimoPlayer::AudioEffect* effect(PlimoPlayer::EffectType type) const {
        std::lock_guard lock(mutex_);
        for (const auto& [effect, track] : effects_) {
            if (effect->effectType() == type) return effect;
        }
        return nullptr;
    }

    /// Waits up to 10 s until the recorded volumes satisfy `done`.
    template <class Done>
    bool waitForVolumes(Done done) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(volumes_); });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<float> volumes_;
    std::vector<std::pair<float, float>> balances_;
    std::vector<std::pair<PlimoPlayer::AudioEffect*, std::int32_t>> effects_;
};

}  // namespace test
