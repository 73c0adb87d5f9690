#pragma once

#include "engine/core/BlockPool.h"
#include "engine/core/EngineBytes.h"
#include "engine/ffmpeg/FFmpegHandles.h"
#include "engine/resample/AudioParams.h"

#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// Converts blocks of PCM between rates, channel counts and sample formats
/// with the media library's resampler. Mono spread to stereo s16 keeps its
/// level (the library lowers it by 3 dB). A resampler built from invalid
/// formats converts nothing: every call answers null.
///
/// Thread contract: one thread at a time (the owner of the output or effect).
class FFMPEGResampler {
public:
    /// Samples of silence before the first output when the rates differ
    /// (record-based construction only).
    static constexpr int kLeadingSilence = 32;

    FFMPEGResampler(const AudioParams* in, const AudioParams* out);
    /// The input format is the decoded frame's.
    FFMPEGResampler(const AVFrame* in, const AudioParams* out);

    /// `data` holds `byteLength` bytes in the input format (planar input:
    /// the channel planes one after another). Answers the converted block
    /// (planar output: its planes one after another) and its length.
    EngineBytes resample(const std::uint8_t* data, int byteLength, int* outLength);
    EngineBytes resampleFrame(const AVFrame* frame, int* outLength);
    /// The most bytes that converting `byteLength` input bytes next may
    /// yield (leading silence and the library's held samples included).
    int maxOutputBytes(int byteLength) const;
    /// As `resample`, into the caller's `destination` of `capacity` bytes,
    /// so a caller that keeps its buffer converts without allocating. A
    /// capacity of `maxOutputBytes(byteLength)` takes the whole conversion;
    /// the library keeps what does not fit for the next call. Answers the
    /// converted length, 0 when nothing came out or the call is invalid.
    int resampleInto(const std::uint8_t* data, int byteLength, std::uint8_t* destination, int capacity);
    /// At the end of the input: the samples the library still holds (the
    /// filter's tail), or null when none.
    EngineBytes drain(int* outLength);

    bool matchesFrame(const AVFrame* frame) const;
    bool matchesInput(const AudioParams* params) const;
    bool isValid() const { return static_cast<bool>(context_); }

    /// Converted blocks come from `pool` from now on (null: the heap). The
    /// pool outlives every block converted.
    void setBlockPool(BlockPool* pool) { pool_ = pool; }

private:
    void build(std::int32_t rate, std::int32_t channels, std::int32_t format, bool leadingSilence);
    EngineBytes convert(const std::uint8_t* const* planes, int samples, int capacity, int* outLength);
    /// Converts into `block`, which holds `capacity` samples per channel
    /// after the pending silence; answers the length, or -1.
    int convertInto(const std::uint8_t* const* planes, int samples, int capacity, std::uint8_t* block);
    /// Points the input planes at `data`; answers the samples per channel.
    int setInputPlanes(const std::uint8_t* data, int byteLength);

    ffmpeg::SwrPtr context_;
    AudioParams out_;
    AudioParams in_;
    int growth_ = 1;
    int pendingSilence_ = 0;
    bool monoToStereoGain_ = false;
    int inputFrameBytes_ = 4;
    BlockPool* pool_ = nullptr;  // not owned
    // Plane pointers of one conversion, sized once for the formats.
    std::vector<const std::uint8_t*> inPlanes_;
    std::vector<std::uint8_t*> outPlanes_;
};

}  // namespace PlimoPlayer
