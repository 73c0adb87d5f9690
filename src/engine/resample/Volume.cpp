#include "engine/resample/Volume.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace PlimoPlayer {

std::int16_t Volume::clamp16(int value) {
    return static_cast<std::int16_t>(
        std::clamp<int>(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

void Volume::changeBufferVolume(unsigned char* buffer, int byteLength, float gain) {
    if (buffer == nullptr) return;
    for (int offset = 0; offset + 1 < byteLength; offset += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, buffer + offset, sizeof sample);  // the buffer may be unaligned
        const float scaled = static_cast<float>(sample) * gain;
        // Clamp in float first: a large gain would overflow the conversion.
        sample = clamp16(static_cast<int>(std::clamp(scaled, -65536.0f, 65536.0f)));
        std::memcpy(buffer + offset, &sample, sizeof sample);
    }
}

}  // namespace PlimoPlayer
