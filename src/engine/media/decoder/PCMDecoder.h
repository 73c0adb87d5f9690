#pragma once

#include "engine/media/decoder/AudioDecoder.h"
#include "engine/media/source/DataSource.h"
#include "engine/record/AudioTypeInfo.h"

namespace PlimoPlayer {

/// Reads raw signed 16-bit PCM from the side file named in the play request
/// (its url), at the request's rate and channel count, 4096 bytes a block.
///
/// Thread contract: as `AudioDecoder`.
class PCMDecoder final : public AudioDecoder {
public:
    static constexpr int kBlockSize = 4096;

    /// Opens the side file; a file that cannot be opened reads as ended.
    PCMDecoder(const AudioParams& params, const AudioTypeInfo_& info);

    EngineBytes read(int* size, std::int64_t* pts, int* status, FrameFormat* frameFormat, AudioParams* params,
                     const ReadOptions* options) override;

private:
    AudioTypeInfo_ info_;
    DataSourcePtr side_;
    std::int64_t currentUs_ = 0;
    std::int32_t bytesPerSecond_ = 0;
};

/// Duration of a raw PCM file in milliseconds; 0 when a number is not
/// positive or the file cannot be read.
std::int64_t pcmDurationMs(const char* path, int sampleRate, int channels, int bits);

}  // namespace PlimoPlayer
