/*
 * Turns gains in dB and frequencies in Hz into five Q12 biquads and runs each block through them
 * in turn. Frequencies become prewarped values in k_, and design() combines them with gainDb_ and
 * q_ to fill sections_, so a change of gain or frequency takes effect only once design() has run.
 * process() reads one channel, carries it through the sections in two 32-bit work buffers and
 * writes it back. The sections' histories persist between blocks and through a redesign, so each
 * block continues where the last one ended.
 */
#include "engine/effects/EqualizeEffect.h"

#include "engine/effects/EffectParamReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace PlimoPlayer {

namespace {

constexpr double kDefaultFrequencies[EqualizeEffect::kSections] = {220, 330, 1000, 3300, 6000};
constexpr double kOne = 4096.0;  // Q12
constexpr double kFlatDb = 1e-5;

struct Coefficients {
    double b0, b1, b2, a1, a2;
};

// k is tan(pi f / rate) and v is the gain as a factor, so 6 dB gives v of about 1.995. A cut swaps
// the boost's numerator and denominator, which makes -6 dB the exact inverse of +6 dB. Dividing by
// d makes the leading denominator term 1, so it need not be stored.
Coefficients lowShelf(double g, double k) {
    const double r = std::sqrt(2.0);
    const double v = std::pow(10.0, std::abs(g) / 20.0);
    const double sv = std::sqrt(2.0 * v);
    if (g > 0) {
        const double d = 1 + r * k + k * k;
        return {(1 + sv * k + v * k * k) / d, 2 * (v * k * k - 1) / d, (1 - sv * k + v * k * k) / d,
                2 * (k * k - 1) / d, (1 - r * k + k * k) / d};
    }
    const double d = 1 + sv * k + v * k * k;
    return {(1 + r * k + k * k) / d, 2 * (k * k - 1) / d, (1 - r * k + k * k) / d, 2 * (v * k * k - 1) / d,
            (1 - sv * k + v * k * k) / d};
}

Coefficients peak(double g, double k, double q) {
    const double v = std::pow(10.0, std::abs(g) / 20.0);
    if (g > 0) {
        const double d = 1 + k / q + k * k;
        return {(1 + v * k / q + k * k) / d, 2 * (k * k - 1) / d, (1 - v * k / q + k * k) / d, 2 * (k * k - 1) / d,
                (1 - k / q + k * k) / d};
    }
    const double d = 1 + v * k / q + k * k;
    // In a peak the middle terms of numerator and denominator are equal, so one value serves as b1
    // and a1.
    const double b1 = 2 * (k * k - 1) / d;
    return {(1 + k / q + k * k) / d, b1, (1 - k / q + k * k) / d, b1, (1 - v * k / q + k * k) / d};
}

Coefficients highShelf(double g, double k) {
    const double r = std::sqrt(2.0);
    const double v = std::pow(10.0, std::abs(g) / 20.0);
    const double sv = std::sqrt(2.0 * v);
    if (g > 0) {
        const double d = 1 + r * k + k * k;
        return {(v + sv * k + k * k) / d, 2 * (k * k - v) / d, (v - sv * k + k * k) / d, 2 * (k * k - 1) / d,
                (1 - r * k + k * k) / d};
    }
    const double d = v + sv * k + k * k;
    const double s = std::sqrt(2.0 / v);
    // e is d divided by v, which brings the a terms to the same scale as the b terms. For v = 2, s
    // is 1, equal to sv / v = 2 / 2.
    const double e = 1 + s * k + k * k / v;
    return {(1 + r * k + k * k) / d, 2 * (k * k - 1) / d, (1 - r * k + k * k) / d, 2 * (k * k / v - 1) / e,
            (1 - s * k + k * k / v) / e};
}

// The cast drops the fraction towards zero: 1.0 becomes 4096 and -1.99 becomes -8151.
int32_t toQ12(double value) { return static_cast<int32_t>(value * kOne); }

}  // namespace

EqualizeEffect::EqualizeEffect() {
    for (int n = 1; n <= 3; ++n) {
        // The three results are about 1.146, 0.980 and 0.866, one for each peak section.
        const double b = 2.0 + n / 3.0;
        q_[n - 1] = std::sqrt(b) / (b - 1.0);
    }
}

int EqualizeEffect::init(int sampleRate, int) {
    // The design below needs the rate, which the base stores only after init.
    mSampleRate = sampleRate;
    setFrequencies(kDefaultFrequencies);
    // Room for a 100 ms block, so that ordinary blocks never allocate.
    const int frames = sampleRate / 10;
    for (ReusedBuffer& buffer : work_) buffer.reserve(frames * static_cast<int>(sizeof(int32_t)));
    return 0;
}

int EqualizeEffect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    EffectParamReader reader(*record);
    const char* values = record->data + std::max(record->psize, 0);
    const char* const end = values + std::max(record->vsize, 0);
    int32_t key = 0;
    while (reader.nextKey(&key)) {
        if (key != 1) continue;
        double numbers[2 * kSections];
        // Ten doubles take 80 bytes. A shorter remainder ends the loop before anything more is
        // stored, so the settings so far stay.
        if (end - values < static_cast<std::ptrdiff_t>(sizeof numbers)) break;
        std::memcpy(numbers, values, sizeof numbers);
        values += sizeof numbers;
        double frequencies[kSections];
        // Gains go in first, because setFrequencies() ends in design(), which reads them.
        std::copy(numbers, numbers + kSections, gainDb_);
        std::copy(numbers + kSections, numbers + 2 * kSections, frequencies);
        setFrequencies(frequencies);
    }
    return 0;
}

void EqualizeEffect::setFrequencies(const double (&frequencies)[kSections]) {
    for (int b = 0; b < kSections; ++b) k_[b] = std::tan(std::numbers::pi * frequencies[b] / mSampleRate);
    design();
}

void EqualizeEffect::design() {
    for (int b = 0; b < kSections; ++b) {
        Section& s = sections_[b];
        const double g = gainDb_[b];
        if (std::abs(g) < kFlatDb) {
            s.b0 = toQ12(1.0);
            s.b1 = s.b2 = s.a1 = s.a2 = 0;
            continue;
        }
        const Coefficients c = b == 0               ? lowShelf(g, k_[b])
                               : b == kSections - 1 ? highShelf(g, k_[b])
                                                    : peak(g, k_[b], q_[b - 1]);
        s.b0 = toQ12(c.b0);
        s.b1 = toQ12(c.b1);
        s.b2 = toQ12(c.b2);
        s.a1 = toQ12(c.a1);
        s.a2 = toQ12(c.a2);
    }
}

int EqualizeEffect::process(short* in, int size, char**, int*) {
    const int samples = size / static_cast<int>(sizeof(short));
    const int stride = mChannels;
    const int frames = samples / stride;
    if (frames < 1) return 0;
    auto* x = reinterpret_cast<int32_t*>(work_[0].reserve(frames * static_cast<int>(sizeof(int32_t))));
    auto* y = reinterpret_cast<int32_t*>(work_[1].reserve(frames * static_cast<int>(sizeof(int32_t))));
    if (x == nullptr || y == nullptr) return 0;
    // Mono filters every sample; wider layouts filter the second channel.
    const int source = mChannels == 1 ? 0 : 1;
    for (int f = 0; f < frames; ++f) x[f] = in[f * stride + source];
    for (Section& s : sections_) {
        for (int n = 0; n < frames; ++n) {
            // 64-bit sums: large gains would overflow 32 bits in between.
            const int64_t sum = int64_t{s.b0} * x[n] + int64_t{s.b1} * s.x1 + int64_t{s.b2} * s.x2 -
                                int64_t{s.a1} * s.y1 - int64_t{s.a2} * s.y2;
            // Division rounds towards zero, where a shift would turn a sum of -1 into -1 instead
            // of 0. There is no 16-bit clamp between sections, so a later cut can bring down a
            // level that an earlier boost raised beyond 16 bits.
            y[n] = static_cast<int32_t>(sum / 4096);
            s.x2 = s.x1;
            s.x1 = x[n];
            s.y2 = s.y1;
            s.y1 = y[n];
        }
        // Each section's output becomes the next one's input. After the last swap the result is in
        // x, which is why the loop below reads x.
        std::swap(x, y);
    }
    for (int f = 0; f < frames; ++f) {
        const auto value = static_cast<short>(std::clamp(x[f], int32_t{-32768}, int32_t{32767}));
        in[f * stride] = value;
        if (stride > 1) in[f * stride + 1] = value;
    }
    return 0;
}

}  // namespace PlimoPlayer
