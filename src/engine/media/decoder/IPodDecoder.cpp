/*
 * Passes PCM from the host's callbacks through unchanged. setDecodeInfo has to come first: until a
 * read callback is set, read returns null with status kOk.
 */
#include "engine/media/decoder/IPodDecoder.h"

namespace PlimoPlayer {

void IPodDecoder::setDecodeInfo(const _DecodeInfo* info) {
    if (info == nullptr) return;
    info_ = *info;
    const int rate = info_.sampleRate != nullptr ? info_.sampleRate(info_.user) : 0;
    const int channels = info_.channelCount != nullptr ? info_.channelCount(info_.user) : 0;
    // Rate and channels count only as a pair: 44100 with 0 channels changes neither params_ nor
    // hostParams_, although the callbacks are already stored.
    if (rate <= 0 || channels <= 0) return;
    if (params_.sampleRate <= 0) params_.sampleRate = rate;
    if (params_.channels <= 0) params_.channels = channels;
    hostParams_.sampleRate = rate;
    hostParams_.channels = channels;
}

EngineBytes IPodDecoder::read(int* size, std::int64_t* pts, int* status, FrameFormat* frameFormat, AudioParams* params,
                              const ReadOptions* options) {
    if (size != nullptr) *size = 0;
    if (status != nullptr) *status = kOk;
    // The host may change its format between blocks.
    if (info_.sampleRate != nullptr) hostParams_.sampleRate = info_.sampleRate(info_.user);
    if (info_.channelCount != nullptr) hostParams_.channels = info_.channelCount(info_.user);
    if (frameFormat != nullptr) {
        *frameFormat = FrameFormat{hostParams_.sampleRate, hostParams_.channels, hostParams_.sampleFormat};
    }
    if (params != nullptr) *params = params_;
    if (info_.read == nullptr) return nullptr;
    int hostSize = 0;
    // pts and status go to the host as they came, null included, so its callback must allow for
    // that; hostSize is a local and can be written freely.
    EngineBytes block(info_.read(info_.user, &hostSize, pts, status, const_cast<ReadOptions*>(options)));
    // Without a block the size is 0, whatever the host wrote.
    if (size != nullptr) *size = block ? hostSize : 0;
    return block;
}

}  // namespace PlimoPlayer
