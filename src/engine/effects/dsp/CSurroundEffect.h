#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// Widens 16-bit stereo by adding to each channel a share of its difference
/// from the other. Off until `update` turns it on.
/// Thread contract: none; its owner serialises the calls.
class CSurroundEffect {
public:
    struct Settings {
        int32_t on = 0;
        /// Widening in percent; clamped to 0..100.
        int32_t level = 0;
    };

    void update(const Settings& settings);
    /// Widens interleaved stereo frames in place; a trailing partial frame
    /// is left as it is.
    void process(int16_t* pcm, int bytes) const;

private:
    int32_t on_ = 0;
    int32_t level_ = 20;
};

}  // namespace PlimoPlayer
