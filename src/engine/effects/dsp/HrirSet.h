#pragma once

#include <cstdint>

namespace PlimoPlayer {

constexpr int kHrirDirections = 34;
constexpr int kHrirTaps = 128;

/// A set of measured head-related impulse responses on one half of the
/// circle; a positive azimuth is a source on the listener's right, and the
/// left half uses the same responses with the ears exchanged.
struct HrirSet {
    const char* name;
    int directionCount;
    int taps;
    int sampleRate;
    /// (elevation, azimuth) in degrees, one pair a direction.
    const int32_t (*directions)[2];
    /// The distance the set was measured at; nearer sources are held there.
    float referenceDistance;
    /// For each direction in table order, the left ear's taps and then the
    /// right ear's; full scale is 32767.
    const int16_t* data;
};

/// The built-in set the renderer uses.
extern const HrirSet kHrirSet;

}  // namespace PlimoPlayer
