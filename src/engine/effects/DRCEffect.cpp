#include "engine/effects/DRCEffect.h"

#include "engine/effects/BlockOutput.h"

#include <new>

namespace PlimoPlayer {

namespace {

constexpr int kMaxPiece = 4096;

}  // namespace

int DRCEffect::init(int sampleRate, int channels) {
    if (!processor_.init(sampleRate, channels, kMaxPiece)) return -1;
    try {
        // The output's own blocks are 100 ms; the first one after a short
        // block also carries what waited for the look-ahead.
        output_.resize((size_t(sampleRate) / 10 + processor_.lookahead()) * channels);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int DRCEffect::applyParameter(const effect_param_t*) { return 0; }

int DRCEffect::process(short* in, int size, char** out, int* outSize) {
    int written = 0;
    try {
        written = processor_.process(in, size / 2, output_);
    } catch (const std::bad_alloc&) {
        if (outSize != nullptr) *outSize = 0;
        return 0;
    }
    handOutSamples(output_.data(), written, in, size, out, outSize);
    return 0;
}

}  // namespace PlimoPlayer
