#pragma once

#include "engine/effects/dsp/FrameQueue.h"
#include "engine/effects/dsp/Q24.h"

namespace PlimoPlayer {

/// A FIFO of Q24 frames that takes and hands out 16-bit and float samples
/// as well. 16-bit samples come in shifted left by 9 and leave rounded and
/// clamped; floats are scaled by 2^24.
template <int Channels>
class Q24Queue : public FrameQueue<int32_t, Channels> {
public:
    using FrameQueue<int32_t, Channels>::append;
    using FrameQueue<int32_t, Channels>::take;

    bool append(const int16_t* samples, int frames) { return this->append(samples, frames, q24::fromPcm16); }
    bool append(const float* samples, int frames) { return this->append(samples, frames, q24::fromFloat); }
    bool take(int16_t* samples, int frames) { return this->take(samples, frames, q24::toPcm16); }
    bool take(float* samples, int frames) { return this->take(samples, frames, q24::toFloat); }
};

/// The bass engine's input and output queues.
using DBCVQueue = Q24Queue<2>;

}  // namespace PlimoPlayer
