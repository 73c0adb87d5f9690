/*
 * Turns packets from the read-ahead into bitmaps on the frame queue. The thread's loop takes a
 * packet, sends it to the codec and drains the pictures that are ready; each is timed, perhaps
 * passed over, then scaled into a bitmap acquired from the queue and pushed with its serial. A
 * change of serial resets the codec, and the end of the input flushes it once. The queue slows
 * decoding down, since acquire blocks while there is no room.
 */
#include "platform/video/VideoDecoder.h"

#include "platform/graphics/Image.h"
#include "platform/video/StreamCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
#include <pthread.h>
}

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

/// Seconds per picture when neither the picture nor the container says.
constexpr double kFallbackFrameDuration = 1.0 / 25;

// A size within the limit is only rounded, which also keeps an empty one away from the division.
// 3840x2160 with a limit of 1920 scales by 0.5 to 1920x1080; the floor of 1 keeps a very thin
// picture from rounding to nothing.
Size fitted(Size size, double largest) {
    const double longer = std::max(size.width, size.height);
    if (longer <= largest || longer <= 0) return {std::round(size.width), std::round(size.height)};
    const double scale = largest / longer;
    return {std::max(1.0, std::round(size.width * scale)), std::max(1.0, std::round(size.height * scale))};
}

}  // namespace

struct VideoDecoder::Codec : StreamCodec {
    ~Codec() { sws_freeContext(scaler); }
    SwsContext* scaler = nullptr;
};

std::unique_ptr<VideoDecoder> VideoDecoder::create(const VideoStreamInfo& stream, ReadAhead& readAhead,
                                                   VideoFrameQueue& frames, const std::atomic<double>& clock,
                                                   VideoFrameCounts& counts) {
    if (stream.parameters->width <= 0 || stream.parameters->height <= 0) return nullptr;
    auto codec = std::make_unique<Codec>();
    const bool opened = openStreamCodec(*codec, *stream.parameters, [](AVCodecContext& context) {
        // Frame threads keep a large picture decoding in time; the codec
        // picks their number from the machine.
        context.thread_count = 0;
        context.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    });
    if (!opened) return nullptr;
    return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(codec), stream, readAhead, frames, clock, counts));
}

namespace {

// Only the width is stretched: 1440x1080 with a 4:3 pixel aspect becomes 1920x1080. An unset
// aspect counts as square.
Size naturalSizeOf(const AVCodecParameters& parameters) {
    double width = parameters.width;
    const AVRational aspect = parameters.sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) width *= av_q2d(aspect);
    return {std::round(width), static_cast<double>(parameters.height)};
}

}  // namespace

// thread_ is the last member declared, so run starts with the others in place.
VideoDecoder::VideoDecoder(std::unique_ptr<Codec> codec, const VideoStreamInfo& stream, ReadAhead& readAhead,
                           VideoFrameQueue& frames, const std::atomic<double>& clock, VideoFrameCounts& counts)
    : codec_(std::move(codec)),
      timeBase_(stream.timeBase),
      startTicks_(stream.startTicks),
      frameDuration_(stream.frameDuration > 0 ? stream.frameDuration : kFallbackFrameDuration),
      natural_(naturalSizeOf(*stream.parameters)),
      readAhead_(readAhead),
      frames_(frames),
      clock_(clock),
      counts_(counts),
      thread_([this] { run(); }) {}

VideoDecoder::~VideoDecoder() { thread_.join(); }

void VideoDecoder::setTargetSize(Size pixels) {
    const std::lock_guard lock(sizeMutex_);
    target_ = pixels;
}

Size VideoDecoder::targetSize() const {
    const std::lock_guard lock(sizeMutex_);
    if (target_.width < 1 || target_.height < 1 || natural_.width <= 0 || natural_.height <= 0)
        return fitted(natural_, kLargestUnshown);
    // The tighter side decides: 1920x1080 into 960x960 takes 0.5 over 0.89 and gives 960x540.
    const double scale = std::min(target_.width / natural_.width, target_.height / natural_.height);
    return {std::max(1.0, std::round(natural_.width * scale)), std::max(1.0, std::round(natural_.height * scale))};
}

void VideoDecoder::run() {
    pthread_setname_np(pthread_self(), "plat.vdecode");
    AVCodecContext* context = codec_->context;
    AVFrame* frame = codec_->frame;
    // Differs from the read-ahead's first serial, 0, so the first packet also sets the per-serial
    // state.
    int serial = -1;
    double from = 0;
    bool firstOfSerial = true;
    bool flushing = false;

    // Converts and queues what the decoder has ready; false once stopped.
    const auto drainDecoder = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            counts_.decoded.fetch_add(1, std::memory_order_relaxed);
            const std::int64_t ticks = frame->best_effort_timestamp;
            // With a start of 3000 ticks and 1/90000 s a tick, 93000 becomes 1 s.
            const double time = ticks == AV_NOPTS_VALUE ? from : static_cast<double>(ticks - startTicks_) * timeBase_;
            const double duration =
                frame->pkt_duration > 0 ? static_cast<double>(frame->pkt_duration) * timeBase_ : frameDuration_;
            // After a seek to 10 s, with pictures of 0.04 s, one at 9.90 ends before the target
            // and goes, while one at 9.98 still shows at 10 and stays.
            if (firstOfSerial && time + duration <= from) {
                // Decoded from the key frame before a seek's target only to
                // reach the picture at it.
                av_frame_unref(frame);
                continue;
            }
            // The first picture of a serial is exempt, so a seek yields something to show even
            // when decoding lags behind the clock.
            if (!firstOfSerial && time + duration < clock_.load(std::memory_order_relaxed)) {
                counts_.dropped.fetch_add(1, std::memory_order_relaxed);
                av_frame_unref(frame);
                continue;
            }
            const Size size = targetSize();
            std::shared_ptr<Image> image = frames_.acquire(size, serial);
            // acquire gives nothing on a stop or when the queue is at another serial; in the
            // second case draining goes on and empties the codec.
            if (!image) {
                av_frame_unref(frame);
                if (readAhead_.stopped()) return false;
                continue;
            }
            const int width = image->pixelWidth();
            const int height = image->pixelHeight();
            codec_->scaler = sws_getCachedContext(codec_->scaler, frame->width, frame->height,
                                                  static_cast<AVPixelFormat>(frame->format), width, height,
                                                  AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (codec_->scaler) {
                std::uint8_t* planes[4] = {image->data(), nullptr, nullptr, nullptr};
                const int strides[4] = {image->stride(), 0, 0, 0};
                sws_scale(codec_->scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                image->markDirty();
            }
            av_frame_unref(frame);
            frames_.push({std::move(image), time, duration, serial});
            firstOfSerial = false;
        }
        return true;
    };

    for (;;) {
        int packetSerial = 0;
        double packetFrom = 0;
        const ReadAhead::Take took =
            readAhead_.take(ReadAhead::Stream::Video, codec_->packet, &packetSerial, &packetFrom);
        if (took == ReadAhead::Take::Stopped) return;
        // Pictures held in the codec belong to the old position. Flushing discards them and lets a
        // codec that was drained accept packets again.
        if (packetSerial != serial) {
            avcodec_flush_buffers(context);
            serial = packetSerial;
            from = packetFrom;
            firstOfSerial = true;
            flushing = false;
        }
        if (took == ReadAhead::Take::Drained) {
            if (!flushing) {
                flushing = true;
                avcodec_send_packet(context, nullptr);
                if (!drainDecoder()) return;
                // Set after the held-back pictures have been drained, so a reader that sees it
                // knows no more will be pushed for this serial.
                drainedSerial_ = serial;
            }
            if (!readAhead_.waitForSerialAfter(serial)) return;
            continue;
        }
        // A damaged packet is skipped: the pictures after it still decode.
        avcodec_send_packet(context, codec_->packet);
        av_packet_unref(codec_->packet);
        // Receiving until nothing is left keeps the codec ready to accept the next packet.
        if (!drainDecoder()) return;
    }
}

}  // namespace plat
