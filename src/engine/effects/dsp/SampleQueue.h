#pragma once

#include "engine/effects/dsp/FrameQueue.h"

#include <algorithm>
#include <cstdint>

namespace PlimoPlayer {

/// A FIFO of float frames at full scale 1.0 that takes and hands out 16-bit
/// and double samples as well. 16-bit samples come in scaled by 1/32767 and
/// leave multiplied by 32767 and truncated toward zero; the limiters ahead
/// of it keep every sample within full scale.
template <int Channels>
class FloatQueue : public FrameQueue<float, Channels> {
public:
    using FrameQueue<float, Channels>::append;
    using FrameQueue<float, Channels>::take;

    bool append(const int16_t* samples, int frames) { return this->append(samples, frames, fromPcm16); }
    bool append(const double* samples, int frames) { return this->append(samples, frames, toFloat); }
    bool take(int16_t* samples, int frames) { return this->take(samples, frames, toPcm16); }
    bool take(double* samples, int frames) { return this->take(samples, frames, toDouble); }

private:
    static float fromPcm16(int16_t s) { return static_cast<float>(s) * (1.0f / 32767.0f); }
    // Truncates toward zero; the clamp only keeps a stray sample beyond full
    // scale from an undefined conversion.
    static int16_t toPcm16(float s) { return static_cast<int16_t>(std::clamp(s * 32767.0f, -32768.0f, 32767.0f)); }
    static float toFloat(double s) { return static_cast<float>(s); }
    static double toDouble(float s) { return s; }
};

/// The effect engine's and the reverb stage's stereo queues.
using SampleQueue = FloatQueue<2>;

}  // namespace PlimoPlayer
