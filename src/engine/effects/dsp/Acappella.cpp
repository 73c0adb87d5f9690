/*
 * Mixes dry sound and two shifted voices in a queue of interleaved stereo entries. `process`
 * writes the dry frames at `dryEnd_`, adds each shifter's output at its own `voiceEnd_`, and calls
 * `release` to emit finished entries from the front and move the rest down. All three ends count
 * entries, two per frame, and must shift together.
 */
#include "engine/effects/dsp/Acappella.h"

#include <algorithm>
#include <new>

namespace PlimoPlayer {

namespace {

constexpr int kSemitones[2] = {3, -4};
constexpr int kDelayMs[2] = {15, 30};
constexpr int kAntiAliasLength = 32;

}  // namespace

std::unique_ptr<Acappella> Acappella::create(int rate, int channels, int blockSamples) {
    if (rate <= 0 || channels < 1 || channels > 2 || blockSamples < channels) return nullptr;
    // The constructor is private, so `make_unique` cannot be used; the buffers are allocated in
    // `build`, where a failure can still become null.
    std::unique_ptr<Acappella> made(new (std::nothrow) Acappella(rate, channels, blockSamples));
    if (!made) return nullptr;
    try {
        if (!made->build()) return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return made;
}

Acappella::Acappella(int rate, int channels, int blockSamples)
    : rate_(rate), channels_(channels), blockFrames_(blockSamples / channels) {}

bool Acappella::build() {
    int latency = 0;
    for (int k = 0; k < 2; ++k) {
        SoundTouchStretcher& shifter = shifter_[k];
        if (!shifter.init(rate_, 1, kAntiAliasLength) || !shifter.setPitchSemitones(kSemitones[k])) return false;
        latency = std::max(latency, shifter.initialLatency());
    }
    // The shifters hold back their start-up latency before the voices
    // catch up with the dry signal; a queue sized without it would run
    // out of room on mono input.
    const int minimum = (rate_ * 106 / 1000 + blockFrames_ + 1) * 2;
    // At 44100 Hz the longer delay is 44100 * 30 / 1000 = 1323 frames; the final doubling turns
    // frames into stereo entries.
    const int needed = (latency + rate_ * kDelayMs[1] / 1000 + blockFrames_ + 1) * 2;
    mix_.assign(std::max(minimum, needed), 0);
    monoIn_.assign(blockFrames_, 0);
    voiceOut_.assign(blockFrames_, 0);
    clear();
    return true;
}

void Acappella::clear() {
    for (SoundTouchStretcher& shifter : shifter_) shifter.clear();
    std::fill(mix_.begin(), mix_.end(), 0);
    dryEnd_ = 0;
    // Starting the write positions ahead of the dry signal creates the delays: at 44100 Hz they
    // are 661 and 1323 frames, so entries 1322 and 2646. Halving before doubling keeps each end
    // even, on a left sample.
    for (int k = 0; k < 2; ++k) voiceEnd_[k] = (rate_ * kDelayMs[k] / 1000) * 2;
}

void Acappella::release(int entries, std::vector<int16_t>& out) {
    for (int i = 0; i < entries; ++i) {
        // Sums are kept in 32 bits and limited only here: a full-scale dry sample plus two voices
        // can reach 32767 + 8191 + 8191 = 49149.
        out.push_back(static_cast<int16_t>(std::clamp<int32_t>(mix_[i], INT16_MIN, INT16_MAX)));
    }
    const int kept = std::max(dryEnd_, std::max(voiceEnd_[0], voiceEnd_[1]));
    if (kept > entries) std::copy(mix_.begin() + entries, mix_.begin() + kept, mix_.begin());
    dryEnd_ = std::max(dryEnd_ - entries, 0);
    for (int& end : voiceEnd_) end = std::max(end - entries, 0);
}

int Acappella::process(const int16_t* in, int samples, std::vector<int16_t>& out) {
    const size_t before = out.size();
    // Samples beyond `blockFrames_` are not taken, so a caller must split longer input.
    const int frames = std::min(samples / channels_, blockFrames_);
    if (in == nullptr || frames <= 0) return 0;
    const int capacity = mixEntries();
    // Never happens at the sizes above; if a shifter lags that far, the
    // oldest entries leave early so the dry signal stays whole.
    if (dryEnd_ + 2 * frames > capacity) release(dryEnd_ + 2 * frames - capacity, out);
    for (int i = 0; i < frames; ++i) {
        const int16_t left = in[i * channels_];
        // For mono the offset is 0, so both sides get the same sample.
        const int16_t right = in[i * channels_ + channels_ - 1];
        monoIn_[i] = left;
        // Dry samples are assigned while voices are added, so this loop must run before the voices
        // are mixed; the other order would wipe them.
        mix_[dryEnd_ + 2 * i] = left;
        mix_[dryEnd_ + 2 * i + 1] = right;
    }
    int received[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        SoundTouchStretcher& shifter = shifter_[k];
        shifter.put(monoIn_.data(), frames);
        const int room = (capacity - voiceEnd_[k]) / 2;
        // Limited by the size of `voiceOut_`, by what the shifter has ready and by the space left
        // in the queue.
        const int wanted = std::min({blockFrames_, shifter.available(), room});
        received[k] = wanted > 0 ? shifter.receive(voiceOut_.data(), wanted) : 0;
        int32_t* at = mix_.data() + voiceEnd_[k];
        for (int j = 0; j < received[k]; ++j) {
            const int32_t voice = voiceOut_[j] >> 2;
            at[2 * j] += voice;
            at[2 * j + 1] += voice;
        }
    }
    dryEnd_ += 2 * frames;
    for (int k = 0; k < 2; ++k) voiceEnd_[k] += 2 * received[k];
    // Entries before both voice ends have received every part. With the dry end at 4000 and voice
    // ends at 3400 and 2700, 2700 entries leave and the ends become 1300, 700 and 0.
    if (dryEnd_ >= voiceEnd_[1]) release(std::min(voiceEnd_[0], voiceEnd_[1]), out);
    return static_cast<int>(out.size() - before);
}

}  // namespace PlimoPlayer
