/*
 * Makes the 16-bit test signals, measures them, and drives effects with them. The generators fill
 * interleaved frames, `rms` and `silence` walk one channel by stepping over the others, and
 * `runInBlocks` hands its pieces to `runInPlace`. `ParamRecord` packs keys and values into the
 * byte layout an effect reads.
 */
#include "Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace test {

// The phase comes from the frame index, not a running sum, so no error builds up. The amplitude is
// in 16-bit units and must not exceed 32767, or the cast wraps.
Pcm sine(int rate, int channels, int frames, double frequency, double amplitude) {
    Pcm pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const auto value =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate)));
        for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(i) * channels + c] = value;
    }
    return pcm;
}

Pcm square(int channels, int frames, int period, int amplitude) {
    Pcm pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // The high half comes first. An odd period is uneven: 5 gives two frames up and three
        // down.
        const auto value = static_cast<int16_t>(i % period < period / 2 ? amplitude : -amplitude);
        for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(i) * channels + c] = value;
    }
    return pcm;
}

Pcm noise(int channels, int frames, int amplitude, unsigned seed) {
    // A fixed seed repeats the sequence with the same standard library; how the distribution maps
    // the generator's numbers is left to the implementation.
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> distribution(-amplitude, amplitude);
    Pcm pcm(static_cast<size_t>(frames) * channels);
    for (auto& sample : pcm) sample = static_cast<int16_t>(distribution(generator));
    return pcm;
}

void silence(Pcm& pcm, int channels, int channel) {
    for (size_t i = channel; i < pcm.size(); i += channels) pcm[i] = 0;
}

double rms(const Pcm& pcm, int channels, int channel, int first) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = static_cast<size_t>(first) * channels + channel; i < pcm.size(); i += channels) {
        sum += static_cast<double>(pcm[i]) * pcm[i];
        ++count;
    }
    // A start beyond the last frame leaves nothing to average and gives 0 instead of a division by
    // zero.
    return count == 0 ? 0.0 : std::sqrt(sum / count);
}

int byteSize(const Pcm& pcm) { return static_cast<int>(pcm.size() * sizeof(int16_t)); }

ParamRecord::ParamRecord(const std::vector<int32_t>& keys, const std::vector<int32_t>& values)
    : bytes_((keys.size() + values.size()) * sizeof(int32_t)) {
    char* at = bytes_.data();
    for (const auto* part : {&keys, &values}) {
        for (const int32_t number : *part) {
            std::memcpy(at, &number, sizeof number);
            at += sizeof number;
        }
    }
    // Sizes are in bytes: four keys and three values give 16 and 12. `data` points into `bytes_`,
    // so the record is valid as long as this object lives.
    record_.psize = static_cast<int32_t>(keys.size() * sizeof(int32_t));
    record_.vsize = static_cast<int32_t>(values.size() * sizeof(int32_t));
    record_.data = bytes_.data();
}

void runInPlace(PlimoPlayer::AudioEffect& effect, Pcm& pcm) {
    char* out = nullptr;
    // Starts at -1 so that an effect which never sets the size fails the check below.
    int outSize = -1;
    EXPECT_EQ(effect.run(pcm.data(), byteSize(pcm), &out, &outSize), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, byteSize(pcm));
}

void runInBlocks(PlimoPlayer::AudioEffect& effect, Pcm& pcm, int rate, int channels) {
    // A tenth of a second in samples: 44100 Hz stereo gives 8820. The rate must be at least 10,
    // since a block of zero would never advance the loop.
    const std::size_t block = static_cast<std::size_t>(rate / 10) * channels;
    for (std::size_t begin = 0; begin < pcm.size(); begin += block) {
        Pcm part(pcm.begin() + begin, pcm.begin() + std::min(pcm.size(), begin + block));
        runInPlace(effect, part);
        // Copying back to the same place works because `runInPlace` expects an unchanged size. The
        // last part may be shorter than a block.
        std::copy(part.begin(), part.end(), pcm.begin() + begin);
    }
}

}  // namespace test
