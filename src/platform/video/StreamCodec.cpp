/*
 * Builds a decoder context from a stream's parameters and frees it again. A failed open returns
 * false and leaves what it allocated in the record, where the destructor cleans it up; the free
 * functions accept members that are still null.
 */
#include "platform/video/StreamCodec.h"

namespace plat {

StreamCodec::~StreamCodec() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

bool openStreamCodec(StreamCodec& codec, const AVCodecParameters& parameters,
                     const std::function<void(AVCodecContext&)>& configure) {
    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    if (!decoder) return false;
    codec.context = avcodec_alloc_context3(decoder);
    codec.packet = av_packet_alloc();
    codec.frame = av_frame_alloc();
    if (!codec.context || !codec.packet || !codec.frame) return false;
    if (avcodec_parameters_to_context(codec.context, &parameters) < 0) return false;
    if (configure) configure(*codec.context);
    return avcodec_open2(codec.context, decoder, nullptr) >= 0;
}

}  // namespace plat
