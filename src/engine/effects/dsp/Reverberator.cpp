/*
 * Feeds a mono signal through a network of delay lines, one sample at a time, and adds the result
 * to the per-channel buffers. A successful configure sizes and clears the lines; update then turns
 * properties into the taps and gains in p_ that the process calls read. All lines share one write
 * position, offset_, which advances once per sample after the stages have read and written. A new
 * rate or layout needs configure followed by update, since taps and pan gains depend on both.
 */
#include "engine/effects/dsp/Reverberator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numbers>

namespace PlimoPlayer {

namespace {

constexpr std::array<float, 4> kEarlyLength = {0.0015f, 0.0045f, 0.0135f, 0.0405f};
constexpr std::array<float, 4> kAllPassLength = {0.0151f, 0.0167f, 0.0183f, 0.0200f};
constexpr std::array<float, 4> kLateLength = {0.0211f, 0.0311f, 0.0461f, 0.0680f};
constexpr float kLateMultiplier = 4.0f;
constexpr float kDecorrelatorFraction = 0.15f;
constexpr float kEchoAllPassLength = 0.0133f;
constexpr float kSpeedOfSound = 343.3f;
constexpr float kModulationDepthFactor = 0.1f;
constexpr float kModulationFilter = 0.048f;
constexpr float kModulationFilterRate = 100000.0f;
constexpr float kPlainHFReference = 5000.0f;
constexpr float kSqrt3 = 1.7320508f;
// Longest distances valid properties ask of each line: modulation 0.2 s,
// initial delay 0.4 s (reflections plus late delay), echo 0.25 s.
constexpr float kModulatorLength = 0.2f;
constexpr float kInitialLength = 0.4f;
constexpr float kDecorrelatorLength = 0.0633f;
constexpr float kLateLineSpan = 5.0f;
constexpr float kEchoLength = 0.25f;
constexpr int kLateOrder[4] = {2, 0, 3, 1};

float lerp(float a, float b, float t) { return a + (b - a) * t; }
// Values far smaller than 1e-18 vanish in the rounding and return as exactly 0, so a fading filter
// never runs on slow denormals. This relies on the compiler not reassociating float arithmetic.
float flushDenormal(float v) { return (v + 1e-18f) - 1e-18f; }

// Gain for one trip through a delay of `length` seconds so that repeated trips fall to 0.001 (-60
// dB) after decayTime: 0.1 s with a 1 s decay gives about 0.5.
float decayCoeff(float length, float decayTime) { return std::pow(0.001f, length / decayTime); }
float decayLength(float coeff, float decayTime) { return std::log10(coeff) * decayTime / std::log10(0.001f); }
// A loop with gain a builds up energy by 1 / (1 - a * a); this input gain cancels that. For a =
// 0.6 it is 0.8.
float densityGain(float a) { return std::sqrt(1.0f - a * a); }

// Solves a one-pole filter for power gain g at the frequency whose cosine is cw; g = 0.25 and cw =
// 0 give about 0.45. masterLowPass applies it twice, so there g is the amplitude gain. Near g = 1
// the division by 1 - g would break down, hence the early 0, which means no filtering.
float lowPassCoeff(float g, float cw) {
    if (g >= 0.9999f) return 0.0f;
    g = std::max(g, 0.001f);
    return (1.0f - g * cw - std::sqrt(2.0f * g * (1.0f - cw) - g * g * (1.0f - cw * cw))) / (1.0f - g);
}

float dampingCoeff(float hfRatio, float length, float decayTime, float coeff, float cw) {
    if (hfRatio >= 1.0f) return 0.0f;
    // The line already decays by coeff, so the filter supplies only the extra high-frequency loss.
    // The ratio is squared because lowPassCoeff expects power and this filter runs once per trip.
    const float ratio = decayCoeff(length, decayTime * hfRatio) / coeff;
    return std::min(lowPassCoeff(ratio * ratio, cw), 0.98f);
}

uint32_t nextPowerOf2(uint32_t n) { return n == 0 ? 1 : std::bit_ceil(n); }

/// Line lengths in samples at `rate`, in memory order.
constexpr int kLineTotal = 17;

std::array<uint32_t, kLineTotal> lineLengths(int rate) {
    const float r = static_cast<float>(rate);
    // The added sample keeps the longest whole distance distinct from 0 under the mask: 0.0015 s
    // at 44100 is cut to 66, becomes 67 and rounds up to 128.
    const auto size = [r](float seconds) { return nextPowerOf2(static_cast<uint32_t>(seconds * r) + 1); };
    std::array<uint32_t, kLineTotal> lengths{};
    int k = 0;
    // From here on the order must match the Line enum, because configure pairs lengths with lines
    // by index.
    lengths[k++] = size(kModulatorLength + 1.0f / r);
    lengths[k++] = size(kInitialLength);
    for (const float s : kEarlyLength) lengths[k++] = size(s);
    lengths[k++] = size(kDecorrelatorLength);
    for (const float s : kAllPassLength) lengths[k++] = size(s);
    for (const float s : kLateLength) lengths[k++] = size(s * kLateLineSpan);
    lengths[k++] = size(kEchoAllPassLength);
    lengths[k++] = size(kEchoLength);
    return lengths;
}

}  // namespace

std::unique_ptr<Reverberator> Reverberator::create(int rate, int channels, const int* map, const float* angles) {
    if (channels < 1 || channels > kReverbMaxChannels || !map || !angles) return nullptr;
    std::unique_ptr<Reverberator> reverb(new (std::nothrow) Reverberator);
    if (!reverb || !reverb->configure(rate, channels, map, angles)) return nullptr;
    return reverb;
}

uint32_t Reverberator::distance(float samples, Line line) const {
    // Properties come from any caller: a negative, huge or NaN time must
    // neither make the conversion undefined nor reach past the line.
    const uint32_t limit = lines_[line].length();
    // The negated test also catches NaN, for which every ordered comparison is false.
    if (!(samples > 0.0f)) return 0;
    if (samples >= static_cast<float>(limit)) return limit;
    return static_cast<uint32_t>(samples);
}

uint32_t Reverberator::samplesIn(float seconds, Line line) const {
    return distance(seconds * static_cast<float>(rate_), line);
}

bool Reverberator::configure(int rate, int channels, const int* map, const float* angles) {
    if (rate < 1 || channels < 1 || channels > kReverbMaxChannels || !map || !angles) return false;
    for (int i = 0; i < channels; ++i)
        if (map[i] < 0 || map[i] >= kReverbMaxChannels) return false;

    static_assert(kLineTotal == kLineCount);
    const auto lengths = lineLengths(rate);
    uint64_t total = 0;
    for (const uint32_t length : lengths) total += length;
    // Rounding to powers of two often gives different rates the same total, as with 44100 and
    // 48000, and then the block is reused. Allocation comes before any member changes, so a
    // failure leaves the old state working.
    if (total != memoryLength_) {
        std::unique_ptr<float[]> grown(new (std::nothrow) float[total]);
        if (!grown) return false;
        memory_ = std::move(grown);
        memoryLength_ = static_cast<uint32_t>(total);
    }
    uint32_t start = 0;
    for (int i = 0; i < kLineCount; ++i) {
        lines_[i] = {lengths[i] - 1, start};
        start += lengths[i];
    }
    std::fill_n(memory_.get(), memoryLength_, 0.0f);
    // The filters' one-sample histories are part of the tail too: left
    // alone they would feed the old sound back into the cleared lines.
    masterHistory_ = {};
    lowPassSample_ = {};
    echoLowPassSample_ = 0.0f;

    // samplesIn below uses rate_ and the line masks, so both must be set before the fixed offsets
    // are worked out.
    rate_ = rate;
    layout_.count = channels;
    std::copy_n(map, kReverbMaxChannels, layout_.channels.begin());
    std::copy_n(angles, kReverbMaxChannels, layout_.angles.begin());

    p_.modulationCoeff = std::pow(kModulationFilter, kModulationFilterRate / static_cast<float>(rate));
    for (int i = 0; i < kLines; ++i) {
        p_.earlyOffset[i] = samplesIn(kEarlyLength[i], Line(kEarly0 + i));
        p_.allPassOffset[i] = samplesIn(kAllPassLength[i], Line(kAllPass0 + i));
    }
    p_.echoAllPassOffset = samplesIn(kEchoAllPassLength, kEchoAllPass);
    return true;
}

void Reverberator::update(const ReverbProperties& props, int eaxMode, float slotGain) {
    const bool eax = eaxMode == 1;
    const float rate = static_cast<float>(rate_);
    const float hfReference = eax ? props.hfReference : kPlainHFReference;
    const float cw = std::cos(2.0f * std::numbers::pi_v<float> * hfReference / rate);

    p_.masterLowPass = lowPassCoeff(props.gainHF, cw);

    if (eax) {
        const uint32_t range = std::max(samplesIn(props.modulationTime, kModulator), uint32_t{1});
        // Keeps the modulation phase when the period changes: index 500 of 1000 becomes 1000 of
        // 2000. The product is 64-bit so it cannot overflow, and a range of at least 1 keeps the
        // divisions here and in modulate valid.
        p_.modulationIndex = static_cast<uint32_t>(uint64_t{p_.modulationIndex} * range / p_.modulationRange);
        p_.modulationRange = range;
        p_.modulationDepth = props.modulationDepth * kModulationDepthFactor * props.modulationTime / 2.0f / 2.0f * rate;
    }

    p_.earlyTap = samplesIn(props.reflectionsDelay, kInitial);
    p_.lateTap = samplesIn(props.reflectionsDelay + props.lateReverbDelay, kInitial);

    p_.earlyGain = 0.5f * props.gain * props.reflectionsGain;
    // With a late delay of 0 the exponent is infinite and the coefficient 0, so the early lines
    // then give no feedback.
    for (int i = 0; i < kLines; ++i) p_.earlyCoeff[i] = decayCoeff(kEarlyLength[i], props.lateReverbDelay);

    const float spread = kLateMultiplier * props.density + 1.0f;
    for (int i = 0; i < 3; ++i)
        p_.decorrelatorTap[i] =
            samplesIn(float(1 << i) * kDecorrelatorFraction * kLateLength[0] * spread, kDecorrelator);

    const float t = props.diffusion * std::atan(kSqrt3);
    // x * x + 3 * y * y is 1, so the mixing matrix in late preserves energy. Diffusion 0 gives x =
    // 1, y = 0 and no mixing; diffusion 1 gives 0.5 for both.
    const float x = std::cos(t);
    const float y = std::sin(t) / kSqrt3;
    p_.mixingCoeff = y / x;

    float hfRatio = props.decayHFRatio;
    if (props.decayHFLimit && props.airAbsorptionGainHF < 1.0f) {
        // Caps the high-frequency decay by what air absorbs: a gain of 0.994 with a 10 s decay
        // gives about 0.33. A gain of 1 would divide by zero, so the condition above excludes it.
        const float limit = 1.0f / (decayLength(props.airAbsorptionGainHF, props.decayTime) * kSpeedOfSound);
        hfRatio = std::min(hfRatio, std::max(limit, 0.1f));
    }

    p_.lateGain = props.gain * props.lateReverbGain * x;
    float meanLength = 0.0f;
    for (const float s : kLateLength) meanLength += s;
    meanLength /= kLines;
    p_.densityGain = densityGain(decayCoeff(spread * meanLength, props.decayTime));
    p_.allPassFeed = 0.5f * props.diffusion * props.diffusion;
    for (int i = 0; i < kLines; ++i) {
        p_.allPassCoeff[i] = decayCoeff(kAllPassLength[i], props.decayTime);
        const float length = kLateLength[i] * spread;
        p_.lineOffset[i] = samplesIn(length, Line(kLate0 + i));
        p_.lineCoeff[i] = decayCoeff(length, props.decayTime);
        p_.lowPassCoeff[i] = dampingCoeff(hfRatio, length, props.decayTime, p_.lineCoeff[i], cw);
        // late mixes with y / x only, so the missing factor x is applied here and in lateGain. It
        // must follow dampingCoeff, which needs the pure decay gain.
        p_.lineCoeff[i] *= x;
    }

    if (eax) {
        p_.echoOffset = samplesIn(props.echoTime, kEcho);
        p_.echoCoeff = decayCoeff(props.echoTime, props.decayTime);
        p_.echoDensityGain = densityGain(p_.echoCoeff);
        p_.echoAllPassFeed = 0.5f * props.diffusion * props.diffusion;
        p_.echoAllPassCoeff = decayCoeff(kEchoAllPassLength, props.decayTime);
        p_.echoLowPassCoeff = dampingCoeff(hfRatio, props.echoTime, props.decayTime, p_.echoCoeff, cw);
        p_.echoMix[0] = props.gain * props.lateReverbGain * props.echoDepth;
        p_.echoMix[1] = 1.0f - 0.5f * props.echoDepth * (1.0f - props.diffusion);
    }

    updateLayout(props, eaxMode, slotGain);
}

void Reverberator::updateLayout(const ReverbProperties& props, int eaxMode, float slotGain) {
    p_.earlyPan.fill(0.0f);
    p_.latePan.fill(0.0f);
    if (eaxMode != 1) {
        // Equal gains whose squares sum to 2 * slotGain * slotGain for any speaker count: two
        // speakers get 1 each, eight get 0.5, before slotGain.
        const float g = std::sqrt(2.0f / static_cast<float>(layout_.count)) * slotGain;
        for (int i = 0; i < layout_.count; ++i) p_.latePan[layout_.channels[i]] = g;
        return;
    }
    const float ambient = std::min(std::sqrt(2.0f / static_cast<float>(layout_.count)), 1.0f);
    const auto pan = [&](std::array<float, 3> v, ChannelGains& gains) {
        const float lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (lengthSquared > 1.0f) {
            const float scale = 1.0f / std::sqrt(lengthSquared);
            for (float& c : v) c *= scale;
        }
        // The horizontal length sets the focus: 0 passes an angle of pi and the ambient gain, 1
        // passes an angle of 0 and full gain.
        const float dir = std::sqrt(v[0] * v[0] + v[2] * v[2]);
        distributeGain(layout_, std::atan2(v[0], v[2]), (1.0f - dir) * std::numbers::pi_v<float>,
                       lerp(ambient, 1.0f, dir) * slotGain, gains);
    };
    pan(props.reflectionsPan, p_.earlyPan);
    pan(props.lateReverbPan, p_.latePan);
}

float Reverberator::masterLowPass(float in) {
    masterHistory_[0] = flushDenormal(lerp(in, masterHistory_[0], p_.masterLowPass));
    masterHistory_[1] = flushDenormal(lerp(masterHistory_[0], masterHistory_[1], p_.masterLowPass));
    return masterHistory_[1];
}

float Reverberator::modulate(float x) {
    const float s = std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(p_.modulationIndex) /
                             static_cast<float>(p_.modulationRange));
    filteredDepth_ = lerp(filteredDepth_, p_.modulationDepth, p_.modulationCoeff);
    // The delay swings between 1 and 1 + 2 * filteredDepth_ samples. A depth of 275.625 peaks at
    // 552.25, read as distances 552 and 553 blended by 0.25.
    const float f = 1.0f + filteredDepth_ * (1.0f - s);
    const uint32_t k = distance(f, kModulator);
    const float a = read(kModulator, k);
    const float b = read(kModulator, k + 1);
    write(kModulator, x);
    p_.modulationIndex = (p_.modulationIndex + 1) % p_.modulationRange;
    return lerp(a, b, f - static_cast<float>(k));
}

void Reverberator::early(std::array<float, kLines>& out) {
    const float e = read(kInitial, p_.earlyTap);
    std::array<float, kLines> d{};
    for (int i = 0; i < kLines; ++i) d[i] = p_.earlyCoeff[i] * read(Line(kEarly0 + i), p_.earlyOffset[i]);
    // Each line gets half the sum of all four minus its own output. With e = 0 and d = {1, 0, 0,
    // 0} they receive -0.5, 0.5, 0.5, 0.5, whose squares still sum to 1.
    const float v = e + 0.5f * (d[0] + d[1] + d[2] + d[3]);
    for (int i = 0; i < kLines; ++i) {
        write(Line(kEarly0 + i), v - d[i]);
        out[i] = p_.earlyGain * (v - d[i]);
    }
}

void Reverberator::decorrelate(float t, std::array<float, kLines>& taps) {
    const float f = t * p_.densityGain;
    write(kDecorrelator, f);
    taps[0] = f;
    for (int i = 0; i < 3; ++i) taps[i + 1] = read(kDecorrelator, p_.decorrelatorTap[i]);
}

void Reverberator::late(const std::array<float, kLines>& taps, std::array<float, kLines>& out) {
    std::array<float, kLines> d{};
    for (int j = 0; j < kLines; ++j) {
        const int line = kLateOrder[j];
        float v = taps[line] + p_.lineCoeff[line] * read(Line(kLate0 + line), p_.lineOffset[line]);
        v = lerp(v, lowPassSample_[line], p_.lowPassCoeff[line]);
        lowPassSample_[line] = v;
        d[j] = v;
    }
    for (int j = 0; j < kLines; ++j) {
        const Line allPass = Line(kAllPass0 + j);
        const float o = read(allPass, p_.allPassOffset[j]);
        const float g = p_.allPassFeed * d[j];
        write(allPass, p_.allPassFeed * (o - g) + d[j]);
        d[j] = p_.allPassCoeff[j] * o - g;
    }
    const float m = p_.mixingCoeff;
    const std::array<float, kLines> f = {
        d[0] + m * (d[1] - d[2] + d[3]),
        d[1] + m * (d[2] - d[0] + d[3]),
        d[2] + m * (d[0] - d[1] + d[3]),
        d[3] + m * (-d[0] - d[1] - d[2]),
    };
    for (int j = 0; j < kLines; ++j) {
        out[j] = p_.lateGain * f[j];
        write(Line(kLate0 + j), f[j]);
    }
}

void Reverberator::echo(float t, std::array<float, kLines>& lateOut) {
    // q is read before this sample's write, so t is heard only after the echo delay. The late
    // output is scaled before q is added.
    const float q = p_.echoCoeff * read(kEcho, p_.echoOffset);
    for (float& v : lateOut) v = p_.echoMix[1] * v + p_.echoMix[0] * q;
    float w = q + p_.echoDensityGain * t;
    w = lerp(w, echoLowPassSample_, p_.echoLowPassCoeff);
    echoLowPassSample_ = w;
    const float o = read(kEchoAllPass, p_.echoAllPassOffset);
    const float g = p_.echoAllPassFeed * w;
    write(kEchoAllPass, p_.echoAllPassFeed * (o - g) + w);
    write(kEcho, p_.echoAllPassCoeff * o - g);
}

void Reverberator::processFull(const float* in, int count, const std::array<float*, kReverbMaxChannels>& out) {
    count = std::clamp(count, 0, kBlock);
    for (int s = 0; s < count; ++s) {
        const float x = modulate(masterLowPass(in[s]));
        // Written before the taps are read, so a tap of 0 yields the current sample.
        write(kInitial, x);
        early(earlyOut_[s]);
        std::array<float, kLines> taps{};
        const float t = read(kInitial, p_.lateTap);
        decorrelate(t, taps);
        late(taps, lateOut_[s]);
        echo(t, lateOut_[s]);
        ++offset_;
    }
    for (int c = 0; c < kReverbMaxChannels; ++c) {
        const float earlyGain = p_.earlyPan[c];
        const float lateGain = p_.latePan[c];
        // Channels share the four network outputs in turn, so 0, 4 and 8 use row 0.
        const int row = c & 3;
        if (earlyGain > 1e-5f)
            for (int s = 0; s < count; ++s) out[c][s] += earlyGain * earlyOut_[s][row];
        if (lateGain > 1e-5f)
            for (int s = 0; s < count; ++s) out[c][s] += lateGain * lateOut_[s][row];
    }
}

void Reverberator::processStandard(const float* in, int count, const std::array<float*, kReverbMaxChannels>& out) {
    count = std::clamp(count, 0, kBlock);
    for (int s = 0; s < count; ++s) {
        write(kInitial, masterLowPass(in[s]));
        early(earlyOut_[s]);
        std::array<float, kLines> taps{};
        decorrelate(read(kInitial, p_.lateTap), taps);
        late(taps, lateOut_[s]);
        // Early and late sound share one gain per speaker here, so they are summed first; earlyPan
        // is all zero on this path.
        for (int i = 0; i < kLines; ++i) earlyOut_[s][i] += lateOut_[s][i];
        ++offset_;
    }
    for (int c = 0; c < kReverbMaxChannels; ++c) {
        const float gain = p_.latePan[c];
        if (gain <= 1e-5f) continue;
        const int row = c & 3;
        for (int s = 0; s < count; ++s) out[c][s] += gain * earlyOut_[s][row];
    }
}

}  // namespace PlimoPlayer
