#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// Software volume on signed 16-bit samples, saturating.
class Volume {
public:
    /// Scales `byteLength` / 2 samples in place by `gain`, each truncated
    /// toward zero and clamped; a null buffer is left alone.
    static void changeBufferVolume(unsigned char* buffer, int byteLength, float gain);
    static std::int16_t clamp16(int value);
};

}  // namespace PlimoPlayer
