#pragma once

#include <array>
#include <cstdint>

namespace PlimoPlayer {

/// The 27 room properties a reverb stage runs on, in the order the preset
/// table and the engine's property entry points exchange them. Times are
/// in seconds, frequencies in Hz, gains linear.
struct ReverbProperties {
    float density;
    float diffusion;
    float gain;
    float gainHF;
    float gainLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    float reflectionsGain;
    float reflectionsDelay;
    std::array<float, 3> reflectionsPan;
    float lateReverbGain;
    float lateReverbDelay;
    std::array<float, 3> lateReverbPan;
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionGainHF;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    int32_t decayHFLimit;
};
static_assert(sizeof(ReverbProperties) == 27 * 4);

/// Rows of the published reverb preset list, in its order.
inline constexpr int kReverbPresetCount = 113;
extern const std::array<ReverbProperties, kReverbPresetCount> kReverbPresets;

}  // namespace PlimoPlayer
