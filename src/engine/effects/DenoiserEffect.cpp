/*
 * Runs blocks through the noise suppressor into a separate buffer, then hands out however many
 * samples it produced.
 */
#include "engine/effects/DenoiserEffect.h"

#include "engine/effects/BlockOutput.h"

#include <algorithm>
#include <new>

namespace PlimoPlayer {

int DenoiserEffect::init(int sampleRate, int channels) {
    suppressor_.init(sampleRate, channels);
    // The room is in bytes: 44100 Hz stereo gives 4096, so a 17640-byte block asks for at least
    // 10868 samples.
    const int perChannel = sampleRate <= 16099 ? 512 : sampleRate <= 22999 ? 1024 : 2048;
    extraRoom_ = channels * perChannel;
    return 0;
}

int DenoiserEffect::applyParameter(const effect_param_t*) { return 0; }

int DenoiserEffect::process(short* in, int size, char** out, int* outSize) {
    if (!suppressor_.enabled()) return 0;
    const int samples = size / 2;
    const int needed = std::max(suppressor_.outputSamples(samples), (size + extraRoom_) / 2);
    try {
        // The buffer only grows, so blocks of a steady size stop allocating after the first.
        if (output_.size() < size_t(needed)) output_.resize(needed);
    } catch (const std::bad_alloc&) {
        if (outSize != nullptr) *outSize = 0;
        return 0;
    }
    int written = 0;
    suppressor_.process(in, samples, output_.data(), &written);
    handOutSamples(output_.data(), written, in, size, out, outSize);
    return 0;
}

int DenoiserEffect::reset() {
    suppressor_.clearPending();
    return 0;
}

}  // namespace PlimoPlayer
