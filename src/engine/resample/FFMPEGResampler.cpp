/*
 * Wraps one library resampling context, fixed to an input and an output format when it is built.
 * The block calls turn bytes into plane pointers and a sample count, then meet in convertInto,
 * which writes any pending silence, converts, and packs the planes together. Between calls the
 * context holds samples that did not fit or that its filter still needs, so blocks must arrive in
 * stream order and drain comes last.
 */
#include "engine/resample/FFMPEGResampler.h"

#include "engine/resample/Volume.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace PlimoPlayer {

namespace {

// The zero and negative values by which a record leaves the choice to a decoder fail here, so the
// formats must be settled before a resampler is built.
bool isValidFormat(std::int32_t rate, std::int32_t channels, std::int32_t format) {
    // Formats 0..9, the ones the engine names; 64-bit integers are not among them.
    return channels > 0 && format >= 0 && format <= AV_SAMPLE_FMT_DBLP && rate > 0;
}

// Square root of two: undoes the library's -3 dB centre level.
constexpr float kMonoToStereoGain = 1.4142135f;

}  // namespace

FFMPEGResampler::FFMPEGResampler(const AudioParams* in, const AudioParams* out) : out_(*out) {
    build(in->sampleRate, in->channels, in->sampleFormat, true);
}

// A resampler built from a frame starts without leading silence, even when the rates differ.
FFMPEGResampler::FFMPEGResampler(const AVFrame* in, const AudioParams* out) : out_(*out) {
    build(in->sample_rate, in->ch_layout.nb_channels, in->format, false);
}

// The input format is recorded only on success. After a failure context_ stays null, which is what
// the conversion calls test, and in_ keeps its defaults.
void FFMPEGResampler::build(std::int32_t rate, std::int32_t channels, std::int32_t format, bool leadingSilence) {
    if (isValidFormat(rate, channels, format) && isValidFormat(out_.sampleRate, out_.channels, out_.sampleFormat)) {
        AVChannelLayout inLayout;
        AVChannelLayout outLayout;
        av_channel_layout_default(&inLayout, channels);
        av_channel_layout_default(&outLayout, out_.channels);
        SwrContext* raw = nullptr;
        const int made =
            swr_alloc_set_opts2(&raw, &outLayout, static_cast<AVSampleFormat>(out_.sampleFormat), out_.sampleRate,
                                &inLayout, static_cast<AVSampleFormat>(format), rate, 0, nullptr);
        // Ownership is taken before the result is checked, so a context that fails to initialise
        // is still freed.
        ffmpeg::SwrPtr context(raw);
        if (made >= 0 && swr_init(context.get()) >= 0) {
            context_ = std::move(context);
            in_.sampleRate = rate;
            in_.channels = channels;
            in_.sampleFormat = format;
            // The rate ratio rounded up, used to size output blocks: 44100 to 48000 gives (48000 +
            // 44099) / 44100 = 2, and 48000 to 44100 gives 1.
            growth_ = std::max(1, (out_.sampleRate + rate - 1) / rate);
            pendingSilence_ = leadingSilence && rate != out_.sampleRate ? kLeadingSilence : 0;
            // The gain pass works on 16-bit samples only.
            const auto outFormat = static_cast<AVSampleFormat>(out_.sampleFormat);
            monoToStereoGain_ =
                channels == 1 && out_.channels == 2 && av_get_packed_sample_fmt(outFormat) == AV_SAMPLE_FMT_S16;
        }
    }
    const int frameBytes = in_.channels * av_get_bytes_per_sample(static_cast<AVSampleFormat>(in_.sampleFormat));
    // Without a valid input format the frame size comes out as 0; the fallback keeps later
    // divisions by it defined.
    inputFrameBytes_ = frameBytes > 0 ? frameBytes : 4;
    inPlanes_.resize(static_cast<std::size_t>(std::max(1, in_.channels)));
    outPlanes_.resize(static_cast<std::size_t>(std::max(1, out_.channels)));
}

bool FFMPEGResampler::matchesFrame(const AVFrame* frame) const {
    return frame != nullptr && in_.sampleRate == frame->sample_rate && in_.channels == frame->ch_layout.nb_channels &&
           in_.sampleFormat == frame->format;
}

bool FFMPEGResampler::matchesInput(const AudioParams* params) const {
    return params != nullptr && in_.sampleRate == params->sampleRate && in_.channels == params->channels &&
           in_.sampleFormat == params->sampleFormat;
}

// Callers check context_ first, which guarantees a channel count above zero for the division. For
// planar float stereo, 8192 bytes make two planes of 4096 bytes and 8192 / 8 = 1024 samples per
// channel. Interleaved input uses the first pointer alone.
int FFMPEGResampler::setInputPlanes(const std::uint8_t* data, int byteLength) {
    inPlanes_[0] = data;
    if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(in_.sampleFormat))) {
        const int planeBytes = byteLength / in_.channels;
        for (int c = 0; c < in_.channels; ++c) inPlanes_[static_cast<std::size_t>(c)] = data + c * planeBytes;
    }
    return byteLength / inputFrameBytes_;
}

EngineBytes FFMPEGResampler::resample(const std::uint8_t* data, int byteLength, int* outLength) {
    if (outLength != nullptr) *outLength = 0;
    if (data == nullptr || !context_) return nullptr;
    const int samples = setInputPlanes(data, byteLength);
    // Output beyond this capacity is not lost: the library buffers it for a later call. Input
    // shorter than one frame gives 0 samples, which convert answers with null.
    return convert(inPlanes_.data(), samples, samples * growth_, outLength);
}

int FFMPEGResampler::maxOutputBytes(int byteLength) const {
    if (!context_ || byteLength < 0) return 0;
    // The library answers an upper bound that counts its buffered samples as well as the new
    // input, so a real conversion may yield less.
    const int held = swr_get_out_samples(context_.get(), byteLength / inputFrameBytes_);
    if (held < 0) return 0;
    const int size = av_samples_get_buffer_size(nullptr, out_.channels, pendingSilence_ + held,
                                                static_cast<AVSampleFormat>(out_.sampleFormat), 1);
    return std::max(size, 0);
}

int FFMPEGResampler::resampleInto(const std::uint8_t* data, int byteLength, std::uint8_t* destination, int capacity) {
    if (data == nullptr || destination == nullptr || !context_) return 0;
    const auto format = static_cast<AVSampleFormat>(out_.sampleFormat);
    const int frameBytes = out_.channels * av_get_bytes_per_sample(format);
    const int samples = setInputPlanes(data, byteLength);
    // Capacity is counted in whole frames, and the pending silence takes its share first. For
    // stereo s16, 4096 bytes are 1024 frames, leaving 992 for samples while 32 frames of silence
    // are due.
    const int room = capacity / frameBytes - pendingSilence_;
    if (samples <= 0 || room <= 0) return 0;
    return std::max(convertInto(inPlanes_.data(), samples, room, destination), 0);
}

EngineBytes FFMPEGResampler::drain(int* outLength) {
    if (outLength != nullptr) *outLength = 0;
    if (!context_) return nullptr;
    // Asking with no new input bounds what is still buffered. The null planes passed on then tell
    // the library that the input has ended, so it flushes the filter's tail.
    const int held = swr_get_out_samples(context_.get(), 0);
    return held > 0 ? convert(nullptr, 0, held, outLength) : nullptr;
}

// The frame is read in the format fixed at construction, so the caller must check matchesFrame
// when the stream's format can change. The extended_data array is used because it also covers
// planar frames with more channels than the data array holds.
EngineBytes FFMPEGResampler::resampleFrame(const AVFrame* frame, int* outLength) {
    if (outLength != nullptr) *outLength = 0;
    if (frame == nullptr) return nullptr;
    return convert(const_cast<const std::uint8_t* const*>(frame->extended_data), frame->nb_samples,
                   frame->nb_samples * growth_, outLength);
}

EngineBytes FFMPEGResampler::convert(const std::uint8_t* const* planes, int samples, int capacity, int* outLength) {
    // No planes: the library hands out what it still holds.
    if ((planes == nullptr) != (samples == 0) || samples < 0 || capacity <= 0 || !context_) return nullptr;
    const auto format = static_cast<AVSampleFormat>(out_.sampleFormat);
    // Room for the silence as well, so it never takes space from the samples.
    const int size = av_samples_get_buffer_size(nullptr, out_.channels, pendingSilence_ + capacity, format, 1);
    if (size <= 0) return nullptr;
    // A block that is not returned is released on leaving, so a failed conversion needs no
    // cleanup.
    EngineBytes block = pool_ != nullptr ? pool_->take(static_cast<std::size_t>(size))
                                         : allocateEngineBytes(static_cast<std::size_t>(size));
    if (!block) return nullptr;
    const int length = convertInto(planes, samples, capacity, block.get());
    if (length < 0) return nullptr;
    if (outLength != nullptr) *outLength = length;
    return block;
}

int FFMPEGResampler::convertInto(const std::uint8_t* const* planes, int samples, int capacity, std::uint8_t* block) {
    const auto format = static_cast<AVSampleFormat>(out_.sampleFormat);
    const int bytesPerSample = av_get_bytes_per_sample(format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int silence = pendingSilence_;
    const int planeCount = planar ? out_.channels : 1;
    const int samplesPerPlaneUnit = planar ? 1 : out_.channels;                      // interleaved samples per frame
    // Planes are laid out for the full capacity, because the converted count is not known yet.
    // Planar float stereo with 32 samples of silence and a capacity of 2048 gives 2080 * 4 = 8320
    // bytes per plane, the first 128 of them silent.
    const int stride = (silence + capacity) * bytesPerSample * samplesPerPlaneUnit;  // bytes of one plane
    const int silenceBytes = silence * bytesPerSample * samplesPerPlaneUnit;
    for (int p = 0; p < planeCount; ++p) {
        std::uint8_t* plane = block + p * stride;
        std::memset(plane, 0, static_cast<std::size_t>(silenceBytes));
        outPlanes_[static_cast<std::size_t>(p)] = plane + silenceBytes;
    }
    const int converted =
        swr_convert(context_.get(), outPlanes_.data(), capacity, const_cast<const std::uint8_t**>(planes), samples);
    // A call that yields nothing leaves pendingSilence_ set, so the silence still comes before the
    // first real output.
    if (converted <= 0) return -1;
    pendingSilence_ = 0;

    // With the planes above and 1000 samples converted, each plane is 128 + 4000 = 4128 bytes
    // long, so the second moves from offset 8320 down to 4128. Moving in ascending order never
    // overwrites a plane that has yet to move.
    const int planeBytes = silenceBytes + converted * bytesPerSample * samplesPerPlaneUnit;
    // Close the gaps a short conversion leaves between planes.
    for (int p = 1; p < planeCount; ++p)
        std::memmove(block + p * planeBytes, block + p * stride, static_cast<std::size_t>(planeBytes));
    const int length = planeBytes * planeCount;
    // The gain runs after the packing because it treats the block as one unbroken run of 16-bit
    // samples, whether planar or interleaved. Silence stays zero under it.
    if (monoToStereoGain_ && length > 0) Volume::changeBufferVolume(block, length, kMonoToStereoGain);
    return length;
}

}  // namespace PlimoPlayer
