/*
 * Ties the media library's objects to unique_ptr, so that each is released by its matching free
 * function. Those functions take a pointer's address and null it; here that is the operator's own
 * parameter, which is enough because the handle has already given up its value.
 */
#include "engine/ffmpeg/FFmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace PlimoPlayer::ffmpeg {

void InputCloser::operator()(AVFormatContext* context) const { avformat_close_input(&context); }

// A unique_ptr does not call its deleter for null, so `io` is used unchecked.
void IOContextFreer::operator()(AVIOContext* io) const {
    // The library may have replaced the buffer it was given, so free the
    // one the context holds now.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

void PacketFreer::operator()(AVPacket* packet) const { av_packet_free(&packet); }

void CodecContextFreer::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }

void FrameFreer::operator()(AVFrame* frame) const { av_frame_free(&frame); }

void SwrFreer::operator()(SwrContext* context) const { swr_free(&context); }

void DictionaryFreer::operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }

PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }

}  // namespace PlimoPlayer::ffmpeg
