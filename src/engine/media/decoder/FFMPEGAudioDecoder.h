#pragma once

#include "engine/ffmpeg/FFmpegHandles.h"
#include "engine/media/decoder/AudioDecoder.h"
#include "engine/media/decoder/DecodeClock.h"
#include "engine/media/extractor/MediaBuffer.h"

namespace PlimoPlayer {

/// Decodes an extractor track with the media library's decoders (MP3 with
/// the float one where it exists), and passes DSD through undecoded. It keeps the
/// contract of "decode one frame from the pending packet": a packet sent to
/// the codec counts as consumed, frames the codec still holds come out
/// before the next packet is taken, and the end of the track sends the
/// codec its drain request.
///
/// A decoder whose codec cannot be found or opened stays unopened: its
/// reads deliver nothing (status 0 until the track ends, then 1).
///
/// Thread contract: as `AudioDecoder`.
class FFMPEGAudioDecoder final : public AudioDecoder {
public:
    /// Takes the codec parameters and time base from the track's metadata;
    /// writes the decided output format back into `params` once the codec
    /// has opened.
    FFMPEGAudioDecoder(MediaSource* track, AudioParams* params);
    ~FFMPEGAudioDecoder() override;

    EngineBytes read(int* size, std::int64_t* pts, int* status, FrameFormat* frameFormat, AudioParams* params,
                     const ReadOptions* options) override;
    bool setDiscard(bool discard) override;
    bool isPCMOutput() const override { return !dsdPassThrough_; }
    bool isAAC() const override { return aac_; }
    bool hasQueuedData() override;

    bool isOpened() const { return opened_; }

private:
    struct PendingPacket {
        const std::uint8_t* data = nullptr;
        int size = 0;
        std::int64_t pts = 0;
        std::int64_t dts = 0;
    };

    EngineBytes passThroughDsd(int* size, std::int64_t* pts, int* status);
    // Sends what is due and asks for a frame: 0 with a frame, else the
    // library's answer (try-again, end of file or an error).
    int decodeFrame();
    EngineBytes deliverFrame(int* size, std::int64_t* pts, int* status, FrameFormat* frameFormat, AudioParams* params);
    void flushCodec();

    ffmpeg::CodecContextPtr codec_;
    ffmpeg::FramePtr frame_;
    int timeBaseNum_ = 1;
    int timeBaseDen_ = 1;
    PendingPacket pending_;
    std::unique_ptr<MediaBuffer> held_;  // the packet `pending_` points into
    DecodeClock clock_;
    bool opened_ = false;
    bool dsdPassThrough_ = false;
    bool dsdMsbFirst_ = false;
    bool aac_ = false;
    bool drainSent_ = false;
};

}  // namespace PlimoPlayer
