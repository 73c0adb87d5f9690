/*
 * A thread of its own turns packets from the read-ahead into 16-bit stereo and feeds them to an
 * audio queue. run() takes a free buffer, stage() decodes until enough frames wait, receive() and
 * convert() append them, and the queue's callback hands the buffer back after use. A seek only
 * records its target and serial; the thread then replaces the queue. The mutex guards what the
 * controls, the callbacks and the thread share, while the decoder and the staged samples are the
 * thread's alone, so decoding runs without the lock.
 */
#include "platform/video/VideoSound.h"

#include "platform/video/StreamCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <pthread.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

/// The rate played when the stream states none a device would take.
constexpr int kFallbackRate = 48000;

// A stream at 44100 Hz plays at 44100; one that states 0 or 4000 plays at 48000 and is resampled.
int outputRate(int streamRate) { return streamRate >= 8000 && streamRate <= 192000 ? streamRate : kFallbackRate; }

}  // namespace

struct VideoSound::Codec : StreamCodec {
    ~Codec() {
        swr_free(&resampler);
        av_channel_layout_uninit(&inputLayout);
    }
    SwrContext* resampler = nullptr;
    // What the resampler was set up for: a damaged stream may change it.
    AVChannelLayout inputLayout{};
    int inputFormat = -1;
    int inputRate = 0;
};

std::unique_ptr<VideoSound> VideoSound::create(const VideoStreamInfo& stream, ReadAhead& readAhead) {
    auto codec = std::make_unique<Codec>();
    if (!openStreamCodec(*codec, *stream.parameters)) return nullptr;
    // The queue's callbacks and the thread keep this object's address, so it lives on the heap
    // from the start and is not moved.
    std::unique_ptr<VideoSound> sound(new VideoSound(std::move(codec), stream, readAhead));
    std::vector<AudioQueueBuffer*> free;
    sound->queue_ = sound->makeQueue(1.0f, free);
    if (!sound->queue_) return nullptr;
    sound->free_ = std::move(free);
    // The thread starts last: it reads queue_ and free_ at once, and both must be in place by
    // then.
    sound->thread_ = std::thread([raw = sound.get()] { raw->run(); });
    return sound;
}

// codec_ is declared before format_, so the rate can be read from the codec already moved in. At
// 48000 Hz a buffer holds 48000 * 0.02 = 960 frames, which at two 16-bit samples each is 3840
// bytes.
VideoSound::VideoSound(std::unique_ptr<Codec> codec, const VideoStreamInfo& stream, ReadAhead& readAhead)
    : codec_(std::move(codec)),
      timeBase_(stream.timeBase),
      startTicks_(stream.startTicks),
      format_{outputRate(codec_->context->sample_rate), 2},
      bufferBytes_(static_cast<std::uint32_t>(std::lround(format_.sampleRate * kBufferSeconds)) *
                   static_cast<std::uint32_t>(format_.bytesPerFrame())),
      readAhead_(readAhead) {
    // Room for a long frame's samples, so that staging does not allocate.
    staged_.reserve(static_cast<std::size_t>(format_.sampleRate) * 2);
}

// The thread is joined before the queue goes, since run() uses the queue up to its end. The queue
// is then dropped without the lock, which its callbacks take. When create() gives up early there
// is no thread yet, hence the check for joinable.
VideoSound::~VideoSound() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    queue_.reset();
}

// The buffers go to `free` and not to free_, so that the caller can put the queue and its own
// buffers in place together. The queue is returned unstarted.
std::unique_ptr<AudioQueue> VideoSound::makeQueue(float gain, std::vector<AudioQueueBuffer*>& free) {
    auto queue = AudioQueue::newOutput(
        format_,
        [this](AudioQueue& played, AudioQueueBuffer& buffer) {
            const std::lock_guard lock(mutex_);
            // A queue being replaced after a seek hands back nothing we want.
            if (&played != queue_.get()) return;
            free_.push_back(&buffer);
            changed_.notify_all();
        },
        [this](AudioQueue&) {
            const std::lock_guard lock(mutex_);
            failed_ = true;
            changed_.notify_all();
        });
    if (!queue) return nullptr;
    queue->setVolume(gain);
    free.clear();
    free.reserve(kBuffers);
    for (int i = 0; i < kBuffers; ++i) free.push_back(queue->allocateBuffer(bufferBytes_));
    return queue;
}

void VideoSound::setRunning(bool running) {
    const std::lock_guard lock(mutex_);
    if (running == running_) return;
    // Taken before running_ changes: once that is false, heardTimeLocked() answers heldAt_ itself
    // and the position reached would be lost.
    if (!running) heldAt_ = heardTimeLocked();
    running_ = running;
    // Without a queue the wish is still remembered in running_, and run() starts a replacement
    // queue by it.
    if (!queue_) return;
    if (running) queue_->start();
    else queue_->pause();
}

void VideoSound::setVolume(float gain) {
    const std::lock_guard lock(mutex_);
    // Kept as well as applied, because the queue built after a seek takes its gain from here.
    gain_ = gain;
    if (queue_) queue_->setVolume(gain);
}

void VideoSound::seek(double target, int serial) {
    const std::lock_guard lock(mutex_);
    target_ = target;
    serial_ = serial;
    // With startTime_ empty, heardTime() answers the target until the new queue gets its first
    // samples, so the clock jumps at once and does not show the old position.
    heldAt_ = target;
    startTime_.reset();
    ended_ = false;
    restart_ = true;
    changed_.notify_all();
}

double VideoSound::heardTimeLocked() const {
    if (!running_ || !queue_ || !startTime_) return heldAt_;
    // With a first sample at 10.0 s and 24000 samples heard at 48000 Hz this gives 10.5 s. The
    // larger of this and heldAt_ is returned, so the clock does not fall behind the point where it
    // was held or sent.
    const double heard = *startTime_ + queue_->heardSampleTime().value_or(0) / format_.sampleRate;
    return std::max(heard, heldAt_);
}

double VideoSound::heardTime() const {
    const std::lock_guard lock(mutex_);
    return heardTimeLocked();
}

bool VideoSound::drained() const {
    const std::lock_guard lock(mutex_);
    // ended_ only means that nothing more will be queued. Up to four buffers may still be playing
    // then, so the sound is over when all four are back.
    return ended_ && !restart_ && free_.size() == static_cast<std::size_t>(kBuffers);
}

bool VideoSound::failed() const {
    const std::lock_guard lock(mutex_);
    return failed_;
}

void VideoSound::run() {
    pthread_setname_np(pthread_self(), "plat.vsound");
    std::unique_lock lock(mutex_);
    for (;;) {
        // A restart is served even after the end, so that seeking back from there plays again;
        // buffers are filled only while there is input left and the output works.
        changed_.wait(lock, [&] { return stopping_ || restart_ || (!free_.empty() && !ended_ && !failed_); });
        if (stopping_) return;
        if (restart_) {
            // Cleared before the lock is released: a seek that comes while the queue is being made
            // sets it again, and the next turn makes another one.
            restart_ = false;
            const float gain = gain_;
            lock.unlock();
            std::vector<AudioQueueBuffer*> free;
            auto fresh = makeQueue(gain, free);
            lock.lock();
            // From this exchange on, the callback ignores buffers of the old queue, which must not
            // be filled for the new one.
            std::unique_ptr<AudioQueue> old = std::move(queue_);
            queue_ = std::move(fresh);
            free_ = std::move(free);
            if (!queue_) failed_ = true;
            else if (running_) queue_->start();
            // The old queue joins its device thread, whose hand-back takes this lock.
            lock.unlock();
            old.reset();
            lock.lock();
            continue;
        }
        AudioQueueBuffer* buffer = free_.back();
        free_.pop_back();
        // Remembered to tell, after decoding without the lock, whether a seek came in between.
        const int serial = serial_;
        AudioQueue* queue = queue_.get();
        lock.unlock();
        const auto frames = static_cast<std::size_t>(bufferBytes_) / static_cast<std::size_t>(format_.bytesPerFrame());
        const bool staging = stage(frames, serial);
        lock.lock();
        if (!staging) return;
        if (restart_ || serial != serial_ || queue != queue_.get()) {
            // A seek overtook the decoding, so the buffer goes back unfilled and nothing of the
            // old position is queued.
            if (queue == queue_.get()) free_.push_back(buffer);
            continue;
        }
        // The last buffer may be short: with 300 frames left of 960, only 1200 bytes are marked as
        // sound.
        const std::size_t take = std::min(frames, stagedFrames());
        if (take == 0) {
            // The stream is drained: what is queued plays out.
            free_.push_back(buffer);
            ended_ = true;
            continue;
        }
        std::memcpy(buffer->audioData.data(), staged_.data() + stagedFrom_, take * 2 * sizeof(std::int16_t));
        buffer->audioDataByteSize =
            static_cast<std::uint32_t>(take) * static_cast<std::uint32_t>(format_.bytesPerFrame());
        stagedFrom_ += take * 2;
        // Set once for each queue, since the queue counts its heard samples from its first buffer.
        // The seek's target stands in when no sample time is known.
        if (!startTime_) startTime_ = firstSampleTime_.value_or(target_);
        queue_->enqueueBuffer(buffer);
    }
}

// True does not promise `frames` frames: it also means that the input ended or a seek waits, so
// run() checks both again under the lock.
bool VideoSound::stage(std::size_t frames, int serial) {
    while (decodingSerial_ != serial || (stagedFrames() < frames && !inputDrained_)) {
        {
            std::unique_lock lock(mutex_);
            if (stopping_) return false;
            if (restart_ || serial != serial_) return true;
            // Packets of a later serial were met before seek() announced it. What is staged
            // already belongs to that serial and is kept for the call that asks for it.
            if (decodingSerial_ > serial) {
                // The read-ahead already seeks; the seek itself follows.
                changed_.wait(lock, [&] { return stopping_ || restart_ || serial != serial_; });
                continue;
            }
        }
        int packetSerial = 0;
        double from = 0;
        const ReadAhead::Take took = readAhead_.take(ReadAhead::Stream::Audio, codec_->packet, &packetSerial, &from);
        if (took == ReadAhead::Take::Stopped) return false;
        // The first take of a new serial: the decoder forgets the frames before the jump, and the
        // samples staged from them go too. The flush also lets a drained decoder accept packets
        // again.
        if (packetSerial != decodingSerial_) {
            avcodec_flush_buffers(codec_->context);
            decodingSerial_ = packetSerial;
            decodingFrom_ = from;
            firstOfSerial_ = true;
            firstSampleTime_.reset();
            inputDrained_ = false;
            staged_.clear();
            stagedFrom_ = 0;
        }
        if (took == ReadAhead::Take::Drained) {
            if (!inputDrained_) {
                // A null packet makes the decoder give out the frames it still holds back.
                // inputDrained_ keeps this to once a serial.
                avcodec_send_packet(codec_->context, nullptr);
                receive();
                inputDrained_ = true;
            } else if (!readAhead_.waitForSerialAfter(decodingSerial_)) {
                return false;
            }
            continue;
        }
        // A damaged packet is skipped: the sound after it still decodes.
        avcodec_send_packet(codec_->context, codec_->packet);
        av_packet_unref(codec_->packet);
        // Emptied after each packet, because a decoder with full output refuses the next one.
        receive();
    }
    // Keep the staged samples at the front, without reallocating.
    if (stagedFrom_ > 0 && stagedFrom_ * 2 >= staged_.size()) {
        staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(stagedFrom_));
        stagedFrom_ = 0;
    }
    return true;
}

void VideoSound::receive() {
    // Needing more input, the end of the stream and an error all end the loop alike.
    while (avcodec_receive_frame(codec_->context, codec_->frame) == 0) {
        convert();
        av_frame_unref(codec_->frame);
    }
}

void VideoSound::convert() {
    Codec& c = *codec_;
    AVFrame* frame = c.frame;
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return;
    // After a failed setup the resampler is null, so the next frame tries again.
    if (!c.resampler || frame->format != c.inputFormat || frame->sample_rate != c.inputRate ||
        av_channel_layout_compare(&frame->ch_layout, &c.inputLayout) != 0) {
        swr_free(&c.resampler);
        av_channel_layout_uninit(&c.inputLayout);
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&c.inputLayout, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&c.inputLayout, &frame->ch_layout) < 0) return;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&c.resampler, &stereo, AV_SAMPLE_FMT_S16, format_.sampleRate, &c.inputLayout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(c.resampler) < 0) {
            swr_free(&c.resampler);
            return;
        }
        c.inputFormat = frame->format;
        c.inputRate = frame->sample_rate;
        // A frame whose layout differs from what the resampler was set for
        // must not reach it.
        if (av_channel_layout_compare(&frame->ch_layout, &c.inputLayout) != 0) return;
    }
    // An upper bound that counts samples the resampler still holds. staged_ grows by that much and
    // is cut to the real number below.
    const int room = swr_get_out_samples(c.resampler, frame->nb_samples);
    if (room <= 0) return;
    const std::size_t before = staged_.size();
    staged_.resize(before + static_cast<std::size_t>(room) * 2);
    auto* out = reinterpret_cast<std::uint8_t*>(staged_.data() + before);
    // A failed conversion counts as no samples, and staged_ shrinks back to its earlier size.
    const int converted =
        std::max(0, swr_convert(c.resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples));
    const std::int64_t ticks = frame->best_effort_timestamp;
    // Ticks count from the stream's start: tick 96000 with a start of 48000 and a time base of
    // 1/48000 is 1.0 s. A frame without a time is taken to begin where the serial does, so nothing
    // is cut from it.
    const double start = ticks == AV_NOPTS_VALUE ? decodingFrom_ : static_cast<double>(ticks - startTicks_) * timeBase_;
    std::size_t skip = 0;
    if (firstOfSerial_) {
        // The sound starts at the seek's target, not at the key frame before it.
        const double early = (decodingFrom_ - start) * format_.sampleRate;
        // For a target of 10.0 s, a frame from 9.99 s is 480 samples early at 48000 Hz, so 544 of
        // 1024 are kept. A frame wholly before the target is dropped, and one after it loses
        // nothing.
        skip = static_cast<std::size_t>(std::clamp(std::lround(early), 0L, static_cast<long>(converted)));
    }
    const std::size_t kept = static_cast<std::size_t>(converted) - skip;
    if (skip > 0 && kept > 0)
        std::memmove(staged_.data() + before, staged_.data() + before + skip * 2, kept * 2 * sizeof(std::int16_t));
    staged_.resize(before + kept * 2);
    // While no sample was kept the flag stays set, so the next frame is trimmed too. In the
    // example the first sample's time is 9.99 + 480 / 48000 = 10.0 s.
    if (kept > 0 && firstOfSerial_) {
        firstOfSerial_ = false;
        if (staged_.size() == kept * 2) firstSampleTime_ = start + static_cast<double>(skip) / format_.sampleRate;
    }
}

}  // namespace plat
