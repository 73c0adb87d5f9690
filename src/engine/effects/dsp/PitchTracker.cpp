/*
 * Reduces interleaved 16-bit audio to one channel, lowers its rate and gives the pitch detector
 * one frame per 256 reduced samples. `analyse` splits long input into pieces; `analysePiece`
 * appends each behind the samples left in `pending_`, decimates it in place and keeps the
 * remainder for the next call. `fill_` and `carry_` bind successive calls, so input must arrive in
 * stream order.
 */
#include "engine/effects/dsp/PitchTracker.h"

#include <algorithm>
#include <stdexcept>

namespace PlimoPlayer {

namespace {

constexpr double kThreshold = 0.2;
constexpr int kFlushSamples = 512;

// Runs in the first member initialiser, so bad arguments throw before later initialisers divide by
// `channels`.
int checkedRate(int sampleRate, int channels, int maximumInput) {
    if (sampleRate <= 0 || channels < 1 || channels > 2 || maximumInput <= 0) {
        throw std::invalid_argument("PitchTracker needs a positive rate, 1 or 2 channels and a positive input size");
    }
    return sampleRate;
}

}  // namespace

int PitchTracker::decimationFor(int sampleRate) {
    if (sampleRate >= 32000) return 4;
    if (sampleRate >= 15000) return 2;
    return 1;
}

PitchTracker::PitchTracker(int sampleRate, int channels, int maximumInput)
    : sampleRate_(checkedRate(sampleRate, channels, maximumInput)),
      channels_(channels),
      pending_(maximumInput / channels + kFrameLength),
      frame_(kFrameLength, 0),
      yin_(std::make_unique<Yin>(kFrameLength, sampleRate / decimationFor(sampleRate), kThreshold)),
      decimator_(std::make_unique<FirDecimator>(decimationFor(sampleRate), maximumInput / channels + kFrameLength)),
      decimation_(decimationFor(sampleRate)),
      maximumInput_(maximumInput) {}

int PitchTracker::analyse(const int16_t* samples, int count, double* pitches, int* pitchCount) {
    if (count < 0 || (count > 0 && samples == nullptr) || pitches == nullptr || pitchCount == nullptr) return -1;
    int found = 0;
    for (int offset = 0; offset < count; offset += maximumInput_) {
        // `found` packs the pitches of successive pieces end to end.
        found += analysePiece(samples + offset, std::min(maximumInput_, count - offset), pitches + found);
    }
    *pitchCount = found;
    return 0;
}

int PitchTracker::analysePiece(const int16_t* samples, int count, double* pitches) {
    int16_t* appended = pending_.data() + fill_;
    int taken = 0;
    if (channels_ == 1) {
        std::copy(samples, samples + count, appended);
        taken = count;
    } else {
        // The second channel of each frame; `carry_` is 1 when the previous
        // call ended inside a frame, so this one starts on its second half.
        for (int i = carry_ == 1 ? 0 : 1; i < count; i += 2) appended[taken++] = samples[i];
        carry_ = (carry_ + count) & 1;
    }
    if (decimation_ > 1) taken = decimator_->process(appended, taken);
    fill_ += taken;
    if (fill_ < kHop) return 0;

    // With 200 samples left over and 400 new ones `fill_` is 600: two frames are analysed and 88
    // samples move to the front.
    const int frames = fill_ / kHop;
    for (int k = 0; k < frames; ++k) {
        // Only the first half is copied; the second relies on the zeros set at construction and in
        // `flush`.
        std::copy_n(pending_.begin() + k * kHop, kHop, frame_.begin());
        pitches[k] = yin_->process(frame_.data());
    }
    std::copy(pending_.begin() + frames * kHop, pending_.begin() + fill_, pending_.begin());
    fill_ -= frames * kHop;
    return frames;
}

void PitchTracker::flush() {
    // `frame_` is scratch here: 512 zeros push the old signal out of the decimator, which works in
    // place.
    std::fill(frame_.begin(), frame_.end(), int16_t{0});
    decimator_->process(frame_.data(), kFlushSamples);
    // The frame's second half must be zero for the detector.
    std::fill(frame_.begin(), frame_.end(), int16_t{0});
    carry_ = 0;
}

}  // namespace PlimoPlayer
