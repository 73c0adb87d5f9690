#pragma once

#include "engine/resample/AudioParams.h"

namespace PlimoPlayer {

/// What the codec delivers: rate, channels, the library's sample format,
/// and bits per sample (the codec's own for PCM codecs, else the sample
/// format's size).
struct CodecFormat {
    int sampleRate = 0;
    int channels = 0;
    int sampleFormat = 0;
    int bitsPerSample = 0;
};

/// The format a decoder delivers. Audio type 1 keeps the codec's depth in
/// packed form (float as s32) at a rate the output devices take; other
/// types fill only what the caller left open, within 8000..48000 Hz and two
/// channels, and move off a rate and channel pair the mask excludes.
AudioParams decideOutputFormat(const AudioParams& requested, int audioType, const CodecFormat& codec);

}  // namespace PlimoPlayer
