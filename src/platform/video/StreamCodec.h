#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <functional>

namespace plat {

/// A stream's decoder opened with a packet and a frame to decode through;
/// frees them all, the decoder last. Derived records free what they add
/// first.
struct StreamCodec {
    StreamCodec() = default;
    StreamCodec(const StreamCodec&) = delete;
    StreamCodec& operator=(const StreamCodec&) = delete;
    ~StreamCodec();

    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};

/// Opens the decoder of a stream into `codec`; `configure` sets the context
/// up after it takes the stream's parameters and before it opens. False
/// when the stream has no decoder here or a step fails.
bool openStreamCodec(StreamCodec& codec, const AVCodecParameters& parameters,
                     const std::function<void(AVCodecContext&)>& configure = {});

}  // namespace plat
