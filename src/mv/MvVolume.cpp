/*
 * Turns the stored volume setting into a gain, and a gain into the index of its icon.
 */
#include "mv/MvVolume.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDefaultVolume = 1.0;
constexpr double kSilentBound = 0.000001;
constexpr double kLowBound = 0.3;

}  // namespace

float mvVolumeFromSetting(const plat::Value& setting) {
    const auto volume = static_cast<float>(setting.toDouble(kDefaultVolume));
    // Comparisons with NaN are false, so std::clamp would let it through; it has to be caught
    // first.
    if (std::isnan(volume)) return static_cast<float>(kDefaultVolume);
    return std::clamp(volume, 0.0f, 1.0f);
}

std::size_t mvVolumeIconIndex(float volume) {
    const double wide = volume;
    if (wide <= kSilentBound) return 0;
    if (wide <= kLowBound) return 1;
    return 2;
}
