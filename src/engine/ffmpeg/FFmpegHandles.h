#pragma once

#include <memory>

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;

namespace PlimoPlayer::ffmpeg {

// Owning handles for the media library's objects, each released with the
// library's own free function. Only these declarations reach the engine's
// headers; the library's headers stay in the .cpp files.

struct InputCloser {
    void operator()(AVFormatContext* context) const;  // avformat_close_input
};
struct IOContextFreer {
    void operator()(AVIOContext* io) const;  // its buffer, then the context
};
struct PacketFreer {
    void operator()(AVPacket* packet) const;
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const;
};
struct FrameFreer {
    void operator()(AVFrame* frame) const;
};
struct SwrFreer {
    void operator()(SwrContext* context) const;
};
struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const;
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using IOContextPtr = std::unique_ptr<AVIOContext, IOContextFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryFreer>;

/// A new empty packet, or null when the library is out of memory.
PacketPtr makePacket();
/// A new empty frame, or null when the library is out of memory.
FramePtr makeFrame();

}  // namespace PlimoPlayer::ffmpeg
