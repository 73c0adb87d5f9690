#include "player/effects/VolumeDip.h"

#include "engine/effects/AudioEffect.h"
#include "player/core/ZQCorePlayerManager.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kLowStep{100};
constexpr std::chrono::milliseconds kRiseStep{10};

/// The volume a dip returns to: the one found at its start, or the one
/// someone else set since the dip's own last step.
class DipVolume {
public:
    explicit DipVolume(ZQCorePlayerManager& player) : player_(player), volume_(player.volume()), last_(volume_) {}

    float volume() {
        const float now = player_.volume();
        if (now != last_) volume_ = now;
        return volume_;
    }
    void set(float level) {
        player_.setVolume(level);
        last_ = level;
    }
    void restore() { player_.setVolume(volume()); }

private:
    ZQCorePlayerManager& player_;
    float volume_;
    float last_;
};

/// The level as written with four decimals and read back, which keeps the
/// steps of 0.1 from gathering float error.
float fourPlaces(float level) {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, static_cast<double>(level), std::chars_format::fixed, 4);
    float value = level;
    std::from_chars(text, written.ptr, value);
    return value;
}

}  // namespace

void runVolumeDip(ZQCorePlayerManager& player, PlimoPlayer::AudioEffect& effect,
                  const plat::OperationQueue::Operation& operation) {
    DipVolume dip(player);
    dip.set(0.125f * dip.volume());
    effect.setEnable(true);
    for (const float share : {0.125f, 0.25f}) {
        if (operation.isCancelled()) return dip.restore();
        std::this_thread::sleep_for(kLowStep);
        dip.set(share * dip.volume());
    }
    if (operation.isCancelled()) return dip.restore();
    std::this_thread::sleep_for(kLowStep);
    for (float level = 0.25f * dip.volume(); dip.volume() >= level;) {
        const float step = fourPlaces(level);
        dip.set(step);
        if (operation.isCancelled()) return dip.restore();
        std::this_thread::sleep_for(kRiseStep);
        level = static_cast<float>(step + 0.1);
    }
    dip.restore();
}
