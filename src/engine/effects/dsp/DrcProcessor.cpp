/*
 * Collects one channel in pending_, lets the compressor work on it in place, and copies the result
 * to the output once per channel. init() must have succeeded first; samples still waiting at the
 * end of a call stay for the next.
 */
#include "engine/effects/dsp/DrcProcessor.h"

#include <algorithm>
#include <new>

namespace PlimoPlayer {

bool DrcProcessor::init(int sampleRate, int channels, int maxInput) {
    if (channels != 1 && channels != 2) return false;
    try {
        auto drc = std::make_unique<DRC>(sampleRate, maxInput);
        drc->setCurve(2.0, -20.0);
        // At most a look-ahead of samples waits when a piece of up to maxInput arrives, so the sum
        // fits; it is also the longest block the compressor accepts.
        pending_.assign(size_t(maxInput) + drc->lookahead(), 0);
        lookahead_ = drc->lookahead();
        drc_ = std::move(drc);
    } catch (const std::bad_alloc&) {
        drc_.reset();
        return false;
    }
    sampleRate_ = sampleRate;
    channels_ = channels;
    maxInput_ = maxInput;
    fill_ = 0;
    return true;
}

int DrcProcessor::process(const int16_t* in, int samples, std::vector<int16_t>& output) {
    if (!drc_ || in == nullptr || samples <= 0) return 0;
    // An unpaired last sample of a stereo block is ignored.
    const int voiceSamples = channels_ == 2 ? samples / 2 : samples;
    int written = 0;
    for (int taken = 0; taken < voiceSamples;) {
        const int piece = std::min(voiceSamples - taken, maxInput_);
        for (int i = 0; i < piece; ++i) pending_[fill_ + i] = in[size_t(taken + i) * channels_];
        fill_ += piece;
        taken += piece;
        // The compressor drops a look-ahead of samples from its first block, so a shorter one
        // would yield nothing.
        if (fill_ <= lookahead_) continue;
        const int produced = drc_->process(pending_.data(), fill_);
        fill_ = 0;
        const size_t needed = size_t(written) + size_t(produced) * channels_;
        if (output.size() < needed) output.resize(needed);
        for (int i = 0; i < produced; ++i) {
            for (int c = 0; c < channels_; ++c) output[written++] = pending_[i];
        }
    }
    return written;
}

}  // namespace PlimoPlayer
