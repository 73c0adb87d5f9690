/*
 * Feeds each block through the Acappella processor in bounded pieces and hands out whatever it
 * releases. init() builds the processor and the collecting buffer, process() refills that buffer
 * on each call, and reset() clears the processor but keeps it usable.
 */
#include "engine/effects/AcappellaEffect.h"

#include "engine/effects/BlockOutput.h"

#include <algorithm>
#include <new>

namespace PlimoPlayer {

namespace {

constexpr int kPieceSamples = 2048;

}  // namespace

int AcappellaEffect::init(int sampleRate, int channels) {
    acappella_ = Acappella::create(sampleRate, channels, kPieceSamples);
    if (!acappella_) return -1;
    try {
        collected_.clear();
        collected_.reserve(acappella_->mixEntries());
    } catch (const std::bad_alloc&) {
        acappella_.reset();
        return -1;
    }
    return 0;
}

int AcappellaEffect::applyParameter(const effect_param_t*) { return 0; }

int AcappellaEffect::process(short* in, int size, char** out, int* outSize) {
    if (!acappella_) return 0;
    collected_.clear();
    const int samples = size / 2;
    // Nothing is released that was not in the mix or in this block, so
    // with this room the collector never grows inside the loop.
    const size_t most = size_t(acappella_->mixEntries()) + 2 * size_t(samples / mChannels);
    try {
        collected_.reserve(most);
    } catch (const std::bad_alloc&) {
        if (outSize != nullptr) *outSize = 0;
        return 0;
    }
    // No piece may exceed the kPieceSamples that create() was given; the last one may be shorter.
    for (int at = 0; at < samples; at += kPieceSamples) {
        acappella_->process(in + at, std::min(kPieceSamples, samples - at), collected_);
    }
    handOutSamples(collected_.data(), static_cast<int>(collected_.size()), in, size, out, outSize);
    return 0;
}

int AcappellaEffect::reset() {
    if (acappella_) acappella_->clear();
    return 0;
}

}  // namespace PlimoPlayer
