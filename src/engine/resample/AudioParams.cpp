/*
 * Maps a rate and channel pair to one bit of the exclusion mask, so that setting and testing a
 * pair share one numbering.
 */
#include "engine/resample/AudioParams.h"

#include <algorithm>

namespace PlimoPlayer {

int AudioParams::exclusionBit(std::int32_t rate, std::int32_t channelCount) {
    const auto found = std::find(kMaskRates.begin(), kMaskRates.end(), rate);
    if (found == kMaskRates.end() || channelCount < 1 || channelCount > 2) return -1;
    // For 44100 Hz stereo the index is 5, giving bit 2 * 5 + 1 = 11.
    return 2 * static_cast<int>(found - kMaskRates.begin()) + (channelCount - 1);
}

bool AudioParams::excludes(std::int32_t rate, std::int32_t channelCount) const {
    const int bit = exclusionBit(rate, channelCount);
    // The sign test comes first because shifting by -1 is undefined.
    return bit >= 0 && (exclusionMask >> bit & 1) != 0;
}

void AudioParams::exclude(std::int32_t rate, std::int32_t channelCount) {
    const int bit = exclusionBit(rate, channelCount);
    if (bit >= 0) exclusionMask |= std::int64_t{1} << bit;
}

}  // namespace PlimoPlayer
