#pragma once

#include "engine/effects/dsp/DBCVQueue.h"

namespace PlimoPlayer {

/// The stereo delay's one-channel queue of Q24 samples.
using SampleFifo = Q24Queue<1>;

}  // namespace PlimoPlayer
