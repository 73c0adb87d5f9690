#pragma once

#include "engine/media/decoder/AudioDecoder.h"
#include "engine/record/DecodeInfo.h"

namespace PlimoPlayer {

/// Takes PCM that the host decodes itself (items of the user's music
/// library), through the host's callbacks, and passes on whatever they
/// return.
///
/// Thread contract: as `AudioDecoder`; the callbacks run on the reading
/// thread.
class IPodDecoder final : public AudioDecoder {
public:
    explicit IPodDecoder(const AudioParams& params) : AudioDecoder(nullptr, params) {}

    /// Takes the callbacks and, when the host names a rate and channel
    /// count, fills the output format's unset ones with them.
    void setDecodeInfo(const _DecodeInfo* info) override;
    EngineBytes read(int* size, std::int64_t* pts, int* status, FrameFormat* frameFormat, AudioParams* params,
                     const ReadOptions* options) override;

private:
    _DecodeInfo info_{};
    AudioParams hostParams_{};
};

}  // namespace PlimoPlayer
