/*
 * Serves raw PCM in blocks with a running timestamp, and works out the play time of a raw file
 * from its size. The constructor opens the side source once; each read first applies a requested
 * seek, then fetches one block and moves the clock on by that block's length. Offsets and times in
 * the decoder are both derived from the rate, the channel count and 2 bytes per sample.
 */
#include "engine/media/decoder/PCMDecoder.h"

#include "engine/media/source/DataSourceFactory.h"

#include <algorithm>
#include <filesystem>

namespace PlimoPlayer {

PCMDecoder::PCMDecoder(const AudioParams& params, const AudioTypeInfo_& info)
    : AudioDecoder(nullptr, params), info_(info), bytesPerSecond_(info.sampleRate * info.channels * 2) {
    if (info_.url[0] == '\0') return;
    side_ = createDataSource(info_.url);
    if (side_) side_->open();
}

EngineBytes PCMDecoder::read(int* size, std::int64_t* pts, int* status, FrameFormat* frameFormat, AudioParams* params,
                             const ReadOptions* options) {
    int sizeValue = 0;
    int statusValue = kOk;
    if (size == nullptr) size = &sizeValue;
    if (status == nullptr) status = &statusValue;
    *size = 0;
    *status = kOk;
    if (pts != nullptr) *pts = currentUs_;
    if (frameFormat != nullptr) *frameFormat = FrameFormat{info_.sampleRate, info_.channels, 1};
    if (params != nullptr) *params = params_;
    if (!side_) return nullptr;

    long long seekMs = 0;
    ReadOptions::SeekMode mode = ReadOptions::kNoSeek;
    if (options != nullptr) options->getSeekTo(&seekMs, &mode);
    if (mode > 1) {
        // The floor of 1 keeps a channel count of 0 from causing a division by zero below.
        const std::int64_t frameBytes = std::max(info_.channels * 2, 1);  // never splits a sample frame
        // At 44100 Hz stereo, 3 ms gives 529 bytes, rounded down to 528, a multiple of the 4-byte
        // frame.
        const std::int64_t offset = seekMs * bytesPerSecond_ / 1000 / frameBytes * frameBytes;
        if (side_->seek(offset, SEEK_SET) < 0) {
            *status = kEndOfStream;
            return nullptr;
        }
        currentUs_ = seekMs * 1000;
        // The caller's pts was filled with the time before the seek, so it has to be set again.
        if (pts != nullptr) *pts = currentUs_;
    }
    EngineBytes block = newBlock(kBlockSize);
    if (!block) return nullptr;
    const int count = side_->read(block.get(), kBlockSize);
    if (count <= 0) {
        *status = kEndOfStream;
        return nullptr;
    }
    *size = count;
    // Moves on only after pts was handed out, so pts marks the start of the block: 4096 bytes at
    // 176400 bytes per second add 23219 us.
    if (bytesPerSecond_ > 0) currentUs_ += std::int64_t{count} * 1000000 / bytesPerSecond_;
    return block;
}

std::int64_t pcmDurationMs(const char* path, int sampleRate, int channels, int bits) {
    if (path == nullptr || sampleRate <= 0 || channels <= 0 || bits <= 0) return 0;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    if (error) return 0;
    // Widened first so the product is not computed in int. Very small formats still round to 0 (1
    // Hz, 1 channel, 1 bit), hence the check before dividing.
    const std::int64_t bytesPerSecond = std::int64_t{sampleRate} * channels * bits / 8;
    return bytesPerSecond > 0 ? static_cast<std::int64_t>(bytes) * 1000 / bytesPerSecond : 0;
}

}  // namespace PlimoPlayer
