/*
 * Adds five band-pass outputs, each scaled by its gain, to the pre-amplified signal in integer
 * arithmetic. init() picks the coefficient row, applyParameter() fills the gains and the preamp in
 * state_, and process() runs the bank over the block. Until a full set of gains arrives, blocks
 * pass untouched. The indices i, j and k in state_ are shared by the bands and channels: they name
 * the history slots of the current sample, the one before it and the one two back.
 */
#include "engine/effects/IIREqualizer.h"

#include "engine/effects/EffectParamReader.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

namespace PlimoPlayer {

namespace {

// The segment gains a parameter record carries, two to a band.
constexpr int kRecordSegments = 2 * IIREqualizer::kBands;
constexpr int32_t kPreampStep = 0x200000;  // 1/128 in Q28
constexpr double kClipShare = 0.8;

using Row = IIREqualizer::Row;

// Each triple follows the field order of Section: beta, alpha, gamma. The rows live as long as the
// program, so state_ can keep a pointer to one.
const std::pair<int, Row> kRows[] = {
    {8000,
     {{{259349910, 4542772, 527159755},
       {233637549, 17398953, 492425813},
       {203354130, 32540662, 435876742},
       {154142088, 57146683, 298807447},
       {-1979983079, 1124209267, -1711547623}}}},
    {11025,
     {{{261811709, 3311873, 529916194},
       {242709430, 12863012, 505965696},
       {179423681, 44505887, 377076381},
       {83249007, 92593224, -48696910},
       {89800370, 89317542, -358226737}}}},
    {16000,
     {{{263853579, 2290938, 532131274},
       {250432762, 9001346, 516369725},
       {203354130, 32540662, 435876742},
       {90545155, 88945150, -358980611},
       {-1979983079, 1124209267, -1711547623}}}},
    {22050,
     {{{265102896, 1666279, 533455089},
       {255248525, 6593465, 522355736},
       {219449673, 24492891, 468211272},
       {64956331, 101739562, -217016872},
       {89800370, 89317542, -358226737}}}},
    {32000,
     {{{266134657, 1150399, 534530502},
       {259277904, 4578775, 527077706},
       {233637549, 17398953, 492425813},
       {90545155, 88945150, 0},
       {90545155, 88945150, -358980611}}}},
    {48000,
     {{{266948804, 743325, 535367747},
       {260842526, 3796464, 528842275},
       {244704292, 11865581, 508749766},
       {154142088, 57146683, 298807447},
       {90545155, 88945150, 0}}}},
};
const Row k44100Row = {{{266817728, 808863, 535233626},
                        {260181469, 4126993, 528101404},
                        {242709430, 12863012, 505965696},
                        {146804520, 60815467, 272533543},
                        {83249007, 92593224, -48696910}}};

}  // namespace

const Row& IIREqualizer::coefficientsFor(int rate) {
    for (const auto& [rowRate, row] : kRows) {
        if (rowRate == rate) return row;
    }
    return k44100Row;
}

// Touches no shared state: the ten-band core's limiter belongs to the
// player's equaliser alone.
int IIREqualizer::init(int sampleRate, int channels) {
    // This clears gains, preamp and filter history too, so the equaliser is off until the next
    // record with key 0.
    state_ = State{};
    state_.coefficients = &coefficientsFor(sampleRate);
    // Room for a 100 ms block, so that ordinary blocks never allocate.
    original_.reserve(sampleRate / 10 * channels * static_cast<int>(sizeof(short)));
    return 0;
}

int IIREqualizer::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    EffectParamReader reader(*record);
    int32_t key = 0;
    while (reader.nextKey(&key)) {
        if (key == 0) {
            int32_t values[kRecordSegments];
            int count = 0;
            while (count < kRecordSegments && reader.nextValue(&values[count])) ++count;
            // With fewer than ten values this key changes nothing in state_.
            if (count < kRecordSegments) break;
            state_.on = true;
            state_.anyGain = false;
            for (int b = 0; b < kBands; ++b) {
                // Values of 50 and 100 average to 75, then 0.75, stored as 201326592. A band at 0
                // adds nothing to the output, and a negative one subtracts.
                const float average = static_cast<float>(values[2 * b] + values[2 * b + 1]) / 2.0f / 100.0f;
                state_.gains[b] = static_cast<int32_t>(average * 268435456.0f);
                state_.anyGain = state_.anyGain || state_.gains[b] != 0;
            }
        } else if (key == 1) {
            // A step of -64 gives 1 - 0.5 = 0.5. A step of 1000 would give 8.8125 and is held just
            // under 8.
            int32_t step = 0;
            if (!reader.nextValue(&step)) break;
            // Held to what Q28 in 32 bits can carry (about -8..8).
            state_.preamp =
                static_cast<int32_t>(std::clamp<int64_t>(kUnity + int64_t{step} * kPreampStep, INT32_MIN, INT32_MAX));
        }
    }
    return 0;
}

int IIREqualizer::process(short* in, int size, char**, int*) {
    if (!state_.on || (!state_.anyGain && state_.preamp == kUnity)) return 0;
    // The copy must come before the loop, which overwrites the block.
    char* const kept = original_.assign(reinterpret_cast<const char*>(in), size);
    const Row& row = *state_.coefficients;
    const int filtered = std::min(mChannels, kChannels);
    const int frames = size / static_cast<int>(sizeof(short)) / mChannels;
    int clipped = 0;
    for (int f = 0; f < frames; ++f) {
        short* frame = in + static_cast<std::ptrdiff_t>(f) * mChannels;
        for (int ch = 0; ch < filtered; ++ch) {
            // Eleven extra low bits keep precision through the filters, and the shift by 11 at the
            // end removes them. Even 32768 * 2048 times a preamp of 8 is 2^29, which fits the
            // 32-bit history.
            const int64_t s = int64_t{frame[ch]} * 2048;
            const int64_t p = (s * state_.preamp) >> 28;
            int64_t out = 0;
            for (int b = 0; b < kBands; ++b) {
                History& h = state_.history[b][ch];
                const Section& c = row[b];
                h.x[state_.i] = static_cast<int32_t>(p);
                const int64_t y = (int64_t{c.alpha} * (int64_t{h.x[state_.i]} - h.x[state_.k]) +
                                   int64_t{c.gamma} * h.y[state_.j] - int64_t{c.beta} * h.y[state_.k]) >>
                                  28;
                h.y[state_.i] = static_cast<int32_t>(y);
                out += (int64_t{h.y[state_.i]} * state_.gains[b]) >> 28;
            }
            out += p;
            out >>= 11;
            clipped += out > 32767 || out < -32768;
            frame[ch] = static_cast<short>(std::clamp<int64_t>(out, -32768, 32767));
        }
        // The indices move once per frame, after both loops, because bands and channels share
        // them. The first move takes (0, 2, 1) to (1, 0, 2): the slot just written becomes the
        // previous one.
        for (int* index : {&state_.i, &state_.j, &state_.k}) {
            if (++*index == 3) *index = 0;
        }
    }
    // For 1000 stereo frames the limit is 1600, so 1601 clipped samples bring the original back.
    // The filter history has still moved on over that block.
    if (kept != nullptr && clipped > 0 && clipped > kClipShare * frames * filtered) std::memcpy(in, kept, size);
    return 0;
}

}  // namespace PlimoPlayer
