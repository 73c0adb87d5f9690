/*
 * Settles the format a decoder delivers from the caller's request and the codec's own format.
 * Audio type 1 takes the codec's format and returns before the exclusion mask is consulted; other
 * types fill the open fields first, because the mask is checked against a complete rate and
 * channel pair.
 */
#include "engine/media/decoder/OutputFormat.h"

#include <algorithm>

namespace PlimoPlayer {

namespace {

// The library's sample-format numbers.
enum : int {
    kU8 = 0,
    kS16 = 1,
    kS32 = 2,
    kFloat = 3,
    kDouble = 4,
    kU8P = 5,
    kS16P = 6,
    kS32P = 7,
    kFloatP = 8,
    kDoubleP = 9
};

int nativeRate(int rate) {
    switch (rate) {
        case 8000:
        case 16000:
        case 32000: return 48000;
        case 11025:
        case 22050: return 44100;
        default: return rate;
    }
}

void keepNativeFormat(AudioParams* params, const CodecFormat& codec) {
    params->sampleFormat = codec.sampleFormat;
    params->bitsPerSample = codec.bitsPerSample != 0 ? codec.bitsPerSample : 16;
    switch (codec.sampleFormat) {
        case kU8P: params->sampleFormat = kU8; break;
        case kS16P: params->sampleFormat = kS16; break;
        case kS32P: params->sampleFormat = kS32; break;
        // Floating-point input also loses its own bit count: a 64-bit double becomes s32 with 32
        // bits, while 24-bit audio held in s32 keeps 24.
        case kFloat:
        case kDouble:
        case kFloatP:
        case kDoubleP:
            params->sampleFormat = kS32;
            params->bitsPerSample = 32;
            break;
        default: break;
    }
    params->sampleRate = nativeRate(codec.sampleRate);
    params->channels = codec.channels;
}

void avoidExcludedPair(AudioParams* params) {
    if (!params->excludes(params->sampleRate, params->channels)) return;
    // Tries the rates from the table's last to its first, stereo before mono at each. If every
    // pair is excluded, params stays unchanged.
    for (auto rate = AudioParams::kMaskRates.rbegin(); rate != AudioParams::kMaskRates.rend(); ++rate) {
        for (const int channels : {2, 1}) {
            if (!params->excludes(*rate, channels)) {
                params->sampleRate = *rate;
                params->channels = channels;
                return;
            }
        }
    }
}

}  // namespace

AudioParams decideOutputFormat(const AudioParams& requested, int audioType, const CodecFormat& codec) {
    AudioParams params = requested;
    if (audioType == 1) {
        keepNativeFormat(&params, codec);
        return params;
    }
    if (params.sampleFormat == -1) params.sampleFormat = codec.sampleFormat;
    // Only an open rate is clamped: a 96000 Hz codec gives 48000, but a requested 96000 stays
    // unless its pair is excluded.
    if (params.sampleRate <= 0) params.sampleRate = std::clamp(codec.sampleRate, 8000, 48000);
    if (params.channels <= 0) params.channels = std::min(codec.channels, 2);
    avoidExcludedPair(&params);
    return params;
}

}  // namespace PlimoPlayer
