/*
 * Turns a track's packets into blocks of PCM, or hands DSD bytes on. The constructor opens the
 * codec and settles the output format; a read then delivers a frame the codec still holds, or else
 * takes a packet from the source, sends it and asks for a frame. held_ owns the packet that
 * pending_ points into, so the two are replaced together, and drainSent_ records that the codec
 * was told of the end. The clock gives each delivered block its start time and must be advanced
 * after it, since blocks without a time of their own follow on from there.
 */
#include "engine/media/decoder/FFMPEGAudioDecoder.h"

#include "engine/media/decoder/DsdTransform.h"
#include "engine/media/decoder/OutputFormat.h"
#include "engine/media/extractor/MediaSource.h"
#include "engine/record/MetaData.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cstring>

namespace PlimoPlayer {

namespace {

bool isDsd(AVCodecID id) {
    return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_MSBF || id == AV_CODEC_ID_DSD_LSBF_PLANAR ||
           id == AV_CODEC_ID_DSD_MSBF_PLANAR;
}

const AVCodec* findDecoder(AVCodecID id) {
    // The float MP3 decoder where the library has it: it sounds the same
    // and costs about half the fixed-point one.
    if (id == AV_CODEC_ID_MP3) {
        if (const AVCodec* codec = avcodec_find_decoder_by_name("mp3float")) return codec;
        return avcodec_find_decoder_by_name("mp3");
    }
    return avcodec_find_decoder(id);
}

}  // namespace

// params must not be null, which create checks. Each early return leaves opened_ false and the
// caller's format as it came in.
FFMPEGAudioDecoder::FFMPEGAudioDecoder(MediaSource* track, AudioParams* params)
    : AudioDecoder(track, *params), frame_(ffmpeg::makeFrame()) {
    if (track == nullptr || !frame_) return;
    MetaData* meta = track->getMetaData();
    void* pointer = nullptr;
    meta->findPointer(MetaKey::kCodecParameters, &pointer);
    meta->findInt32(MetaKey::kTimeBaseNum, &timeBaseNum_);
    meta->findInt32(MetaKey::kTimeBaseDen, &timeBaseDen_);
    // An unusable time base becomes 1/1, which keeps the later divisions by timeBaseDen_ away from
    // zero; a pts of 5 then means 5 seconds.
    if (timeBaseNum_ <= 0 || timeBaseDen_ <= 0) timeBaseNum_ = timeBaseDen_ = 1;
    const auto* parameters = static_cast<const AVCodecParameters*>(pointer);
    if (parameters == nullptr) return;
    const AVCodec* codec = findDecoder(parameters->codec_id);
    if (codec == nullptr) return;
    // The context stays in a local owner until avcodec_open2 succeeds, so a failed open frees it
    // and codec_ remains null.
    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0) return;
    // Frames then carry their times in the stream's time base.
    context->pkt_timebase = AVRational{timeBaseNum_, timeBaseDen_};
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return;
    codec_ = std::move(context);
    opened_ = true;

    CodecFormat format;
    format.sampleRate = codec_->sample_rate;
    format.channels = codec_->ch_layout.nb_channels;
    // MP3 is 16-bit audio: the float decoder's samples go back to 16 bits.
    format.sampleFormat = codec_->codec_id == AV_CODEC_ID_MP3 ? AV_SAMPLE_FMT_S16P : codec_->sample_fmt;
    format.bitsPerSample = av_get_bits_per_sample(codec_->codec_id);
    // Zero means the codec has no fixed sample size, as with compressed audio. The sample format
    // then decides: MP3, set to S16P above, gives 2 * 8 = 16 bits.
    if (format.bitsPerSample == 0) {
        format.bitsPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(format.sampleFormat)) * 8;
    }
    params_ = decideOutputFormat(*params, track->getAudioTypeInfo().audioType, format);
    dsdPassThrough_ = isDsd(codec_->codec_id);
    // The codec library reports DSD as decoded float; what passes through is
    // bytes of eight one-bit samples, which the output hands over as 1 bit
    // at eight times the byte rate.
    if (dsdPassThrough_) params_.bitsPerSample = 8;
    *params = params_;
    dsdMsbFirst_ = codec_->codec_id == AV_CODEC_ID_DSD_MSBF || codec_->codec_id == AV_CODEC_ID_DSD_MSBF_PLANAR;
    aac_ = codec_->codec_id == AV_CODEC_ID_AAC;
}

FFMPEGAudioDecoder::~FFMPEGAudioDecoder() = default;

EngineBytes FFMPEGAudioDecoder::read(int* size, std::int64_t* pts, int* status, FrameFormat* frameFormat,
                                     AudioParams* params, const ReadOptions* options) {
    int sizeValue = 0;
    std::int64_t ptsValue = 0;
    int statusValue = kOk;
    // size, pts and status point at locals when null, so the helpers can write through them
    // unchecked. frameFormat and params stay null and are tested in deliverFrame.
    if (size == nullptr) size = &sizeValue;
    if (pts == nullptr) pts = &ptsValue;
    if (status == nullptr) status = &statusValue;
    *size = 0;
    *status = kOk;
    // A seek passes over the frames still in the codec, which belong to the old position, and
    // forces a new packet even when one is pending.
    const bool seeking = options != nullptr && options->hasSeek();
    if (seeking) endOfStream_ = false;

    // Frames the codec still holds from an earlier packet come first.
    if (opened_ && !seeking && !dsdPassThrough_ && avcodec_receive_frame(codec_.get(), frame_.get()) == 0) {
        return deliverFrame(size, pts, status, frameFormat, params);
    }

    if (!endOfStream_ && (pending_.size < 1 || seeking)) {
        // Both are cleared before the source is asked, so after an error or the end of the track
        // pending_ cannot point into a freed buffer.
        held_.reset();
        pending_ = PendingPacket{};
        const int result = source_ != nullptr ? source_->read(&held_, options) : MediaSource::kError;
        if (result == MediaSource::kEndOfStream) {
            // There is no return here: decodeFrame still has to drain an open codec, whose last
            // frames come out before the end is reported.
            endOfStream_ = true;
        } else if (result != MediaSource::kOk) {
            *status = result;
            return nullptr;
        } else {
            if (held_) pending_ = PendingPacket{held_->data(), held_->size(), held_->pts(), held_->dts()};
            if (seeking && opened_ && !dsdPassThrough_) flushCodec();
        }
    }

    if (dsdPassThrough_) return passThroughDsd(size, pts, status);

    // An unopened decoder answers like a drained one, so it never touches the null codec_.
    const int result = opened_ ? decodeFrame() : AVERROR_EOF;
    if (result == 0) return deliverFrame(size, pts, status, frameFormat, params);
    // A decoding error drops the packet; the caller reads again.
    if (endOfStream_) *status = kEndOfStream;
    // Null with kOk is not the end: the codec may need more input before it has a frame, and the
    // next read brings another packet.
    return nullptr;
}

int FFMPEGAudioDecoder::decodeFrame() {
    if (pending_.size > 0) {
        // The demuxer's own packet carries side data the codec needs (the
        // encoder delay and padding to trim); other buffers get a bare one.
        ffmpeg::PacketPtr bare;
        AVPacket* packet = held_ ? held_->getPacket() : nullptr;
        if (packet == nullptr) {
            bare = ffmpeg::makePacket();
            if (!bare) return AVERROR(ENOMEM);
            packet = bare.get();
            // The bare packet only borrows these bytes and holds no reference to them; held_ keeps
            // them alive during the send.
            packet->data = const_cast<std::uint8_t*>(pending_.data);
            packet->size = pending_.size;
            packet->pts = pending_.pts;
            packet->dts = pending_.dts;
        }
        pending_ = PendingPacket{};  // a sent packet is consumed whole
        const int sent = avcodec_send_packet(codec_.get(), packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) return sent;
    } else if (endOfStream_ && !drainSent_) {
        // A null packet puts the codec into draining mode. That happens once until flushCodec;
        // later reads only collect the frames that remain.
        drainSent_ = true;
        avcodec_send_packet(codec_.get(), nullptr);
    }
    return avcodec_receive_frame(codec_.get(), frame_.get());
}

EngineBytes FFMPEGAudioDecoder::deliverFrame(int* size, std::int64_t* pts, int* status, FrameFormat* frameFormat,
                                             AudioParams* params) {
    const AVFrame* frame = frame_.get();
    const int channels = frame->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    if (frameFormat != nullptr) *frameFormat = FrameFormat{frame->sample_rate, channels, frame->format};
    if (params != nullptr) *params = params_;
    // Alignment 1 gives the size without padding: 1024 stereo float samples make 1024 * 2 * 4 =
    // 8192 bytes.
    const int bytes = av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, format, 1);
    if (channels <= 0 || bytes <= 0) {
        *status = kBadFrame;
        return nullptr;
    }
    EngineBytes block = newBlock(static_cast<std::size_t>(bytes));
    if (!block) {
        *status = kBadFrame;
        return nullptr;
    }
    // Planar frames stay planar, with the planes packed one after the other: in an 8192-byte
    // stereo block the second channel starts at byte 4096. extended_data also reaches channels
    // beyond the eight that data can hold.
    if (av_sample_fmt_is_planar(format)) {
        const int planeBytes = bytes / channels;
        for (int c = 0; c < channels; ++c) {
            std::memcpy(block.get() + c * planeBytes, frame->extended_data[c], static_cast<std::size_t>(planeBytes));
        }
    } else {
        std::memcpy(block.get(), frame->extended_data[0], static_cast<std::size_t>(bytes));
    }

    std::optional<std::int64_t> rawUs;
    const double unitSeconds = static_cast<double>(timeBaseNum_) / timeBaseDen_;
    // The frame's pts is preferred, then the packet's dts; with neither, rawUs stays empty and the
    // clock follows on. In a time base of 1/1000, a pts of 1500 becomes 1500000 microseconds.
    if (frame->pts != AV_NOPTS_VALUE) {
        rawUs = static_cast<std::int64_t>(static_cast<double>(frame->pts) * unitSeconds * 1000000.0);
    } else if (frame->pkt_dts != AV_NOPTS_VALUE) {
        rawUs = static_cast<std::int64_t>(static_cast<double>(frame->pkt_dts) * unitSeconds * 1000000.0);
    }
    // held_ stays after decodeFrame has cleared pending_, so the seek position of the packet last
    // read is still at hand.
    const std::int64_t seekPos = held_ ? held_->seekPos() : 0;
    *pts = clock_.blockTime(rawUs, seekPos);
    clock_.advance(*pts, frame->nb_samples, frame->sample_rate);
    *size = bytes;
    return block;
}

EngineBytes FFMPEGAudioDecoder::passThroughDsd(int* size, std::int64_t* pts, int* status) {
    if (pending_.size <= 0) {
        // Without this the song would never end: the output would wait for
        // more DSD for ever.
        if (endOfStream_) *status = kEndOfStream;
        return nullptr;
    }
    EngineBytes block = newBlock(static_cast<std::size_t>(pending_.size));
    // pending_ is left as it is, so the next read without a seek tries the same packet again and
    // no audio is skipped.
    if (!block) return nullptr;
    transformDsd(pending_.data, pending_.size, dsdMsbFirst_, block.get());
    const double unitSeconds = static_cast<double>(timeBaseNum_) / timeBaseDen_;
    std::optional<std::int64_t> rawUs;
    if (pending_.pts != AV_NOPTS_VALUE) {
        rawUs = static_cast<std::int64_t>(static_cast<double>(pending_.pts) * unitSeconds * 1000000.0);
    }
    *pts = clock_.blockTime(rawUs, 0, false);
    const int channels = codec_->ch_layout.nb_channels;
    // One byte per channel counts as one sample here: 8192 stereo bytes are 4096 samples, which at
    // a rate of 352800 last about 11.6 ms.
    clock_.advance(*pts, channels > 0 ? pending_.size / channels : 0, codec_->sample_rate);
    *size = pending_.size;
    pending_ = PendingPacket{};
    return block;
}

// drainSent_ is cleared with the codec's buffers because flushing ends draining mode: the next end
// of the track needs a new null packet, or the codec's last frames would not come out.
void FFMPEGAudioDecoder::flushCodec() {
    avcodec_flush_buffers(codec_.get());
    drainSent_ = false;
}

// A refusal by the source leaves the codec untouched; after a change, frames held from before it
// are dropped. The flush depends on opened_, since codec_ is null otherwise.
bool FFMPEGAudioDecoder::setDiscard(bool discard) {
    if (source_ == nullptr || !source_->setDiscard(discard)) return false;
    if (opened_) flushCodec();
    return true;
}

bool FFMPEGAudioDecoder::hasQueuedData() { return source_ != nullptr && source_->hasQueuedData(); }

}  // namespace PlimoPlayer
