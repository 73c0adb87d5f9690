/*
 * Picks the decoder for a source from the track and the audio type, where a missing info counts as
 * type 0.
 */
#include "engine/media/decoder/AudioDecoder.h"

#include "engine/media/decoder/FFMPEGAudioDecoder.h"
#include "engine/media/decoder/IPodDecoder.h"
#include "engine/media/decoder/PCMDecoder.h"
#include "engine/record/AudioTypeInfo.h"

namespace PlimoPlayer {

std::unique_ptr<AudioDecoder> AudioDecoder::create(MediaSource* track, AudioParams* params,
                                                   const AudioTypeInfo_* info) {
    if (params == nullptr) return nullptr;
    const int type = info != nullptr ? info->audioType : 0;
    if (type == 7 || track != nullptr) return std::make_unique<FFMPEGAudioDecoder>(track, params);
    if (type == 2) return std::make_unique<IPodDecoder>(*params);
    // info is not null here: a null one gives type 0, which matches none of the type cases.
    if (type == 3) return std::make_unique<PCMDecoder>(*params, *info);
    return nullptr;
}

}  // namespace PlimoPlayer
