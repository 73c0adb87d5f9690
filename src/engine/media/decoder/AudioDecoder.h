#pragma once

#include "engine/core/BlockPool.h"
#include "engine/core/EngineBytes.h"
#include "engine/media/extractor/ReadOptions.h"
#include "engine/resample/AudioParams.h"

#include <cstdint>
#include <memory>

namespace PlimoPlayer {

class MediaSource;
struct AudioTypeInfo_;
struct _DecodeInfo;

/// The format of one decoded block, as the decoder met it.
struct FrameFormat {
    int sampleRate = 0;
    int channels = 0;
    int sampleFormat = 0;
};

/// Turns a track's packets (or a host's or a file's PCM) into blocks of PCM
/// and fixes the output format it delivers.
///
/// Thread contract: `read` on one thread at a time (the output's decoding
/// thread); `setDiscard` and `setDecodeInfo` come from the output and the
/// controller between reads and take no lock.
class AudioDecoder {
public:
    /// Result codes of `read`'s status besides the track's 2 and 3.
    enum Status { kOk = 0, kEndOfStream = 1, kBadFrame = 2 };

    /// First match wins: audio type 7, or any track, decode the track with
    /// the media library; type 2 takes PCM from the host's callbacks; type
    /// 3 reads raw PCM from the side file. `params` is in and out: the
    /// caller's wanted format (rate or channels <= 0, or format -1, let the
    /// decoder choose), and the decided one on return. Null otherwise.
    static std::unique_ptr<AudioDecoder> create(MediaSource* track, AudioParams* params, const AudioTypeInfo_* info);

    virtual ~AudioDecoder() = default;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    /// The next block (null when none) with its byte count, start time in
    /// microseconds and status (`Status`, or the track's 2 error and 3
    /// cancelled); `frameFormat` gets the block's format, `params` the
    /// decoder's output format. Every pointer may be null; `options` may
    /// ask for a seek first.
    virtual EngineBytes read(int* size, std::int64_t* pts, int* status, FrameFormat* frameFormat, AudioParams* params,
                             const ReadOptions* options) = 0;
    virtual bool setDiscard(bool /*discard*/) { return false; }
    /// False for DSD passed through undecoded.
    virtual bool isPCMOutput() const { return true; }
    virtual bool isAAC() const { return false; }
    virtual bool hasQueuedData() { return false; }
    virtual void setDecodeInfo(const _DecodeInfo* /*info*/) {}

    const AudioParams& outputParams() const { return params_; }

    /// Blocks that `read` makes come from `pool` from now on (null: the
    /// heap), so that a consumer on another thread hands them back for
    /// reuse. Set between reads; the pool outlives every block read.
    void setBlockPool(BlockPool* pool) { pool_ = pool; }

protected:
    AudioDecoder(MediaSource* source, const AudioParams& params) : source_(source), params_(params) {}

    /// A block for `read` to fill, from the pool when one is set.
    EngineBytes newBlock(std::size_t size) { return pool_ != nullptr ? pool_->take(size) : allocateEngineBytes(size); }

    MediaSource* const source_;  // not owned
    AudioParams params_;
    bool endOfStream_ = false;

private:
    BlockPool* pool_ = nullptr;  // not owned
};

}  // namespace PlimoPlayer
