#pragma once

#include "platform/audio/AudioQueue.h"
#include "platform/video/VideoDemuxer.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plat {

/// The sound of a video: decodes the audio stream on a thread of its own,
/// resamples it to interleaved 16-bit stereo and plays it through an audio
/// queue on the output that songs use. What is heard is the clock of the
/// whole play. A seek starts a new queue at the target, so that nothing
/// queued before it is heard after it.
///
/// Thread contract: main thread, except `heardTime`, `drained` and
/// `failed`, which any thread may ask. The owner stops the read-ahead
/// before destroying it; the destructor joins the thread.
class VideoSound {
public:
    /// One queue buffer holds this much sound.
    static constexpr double kBufferSeconds = 0.02;
    /// Buffers of one queue: what is queued ahead of the sink.
    static constexpr int kBuffers = 4;

    /// Nothing when the codec or the sound output cannot be opened.
    static std::unique_ptr<VideoSound> create(const VideoStreamInfo& stream, ReadAhead& readAhead);
    ~VideoSound();
    VideoSound(const VideoSound&) = delete;
    VideoSound& operator=(const VideoSound&) = delete;

    /// Plays, or holds what is heard (a pause or a stall).
    void setRunning(bool running);
    /// Linear gain 0 to 1.
    void setVolume(float gain);
    /// The sound from `target` seconds on, of the packets of `serial`.
    void seek(double target, int serial);
    /// Seconds of the stream being heard now.
    double heardTime() const;
    /// Every sample up to the stream's end has been heard.
    bool drained() const;
    /// The output failed (a card unplugged): nothing more will be heard.
    bool failed() const;
    const AudioFormat& format() const { return format_; }

private:
    struct Codec;

    VideoSound(std::unique_ptr<Codec> codec, const VideoStreamInfo& stream, ReadAhead& readAhead);
    /// A queue on the configured output with its buffers, handed to `free`;
    /// nothing when the output cannot open. Called without the lock.
    std::unique_ptr<AudioQueue> makeQueue(float gain, std::vector<AudioQueueBuffer*>& free);
    void run();
    /// Decodes until `frames` frames of `serial` are staged or its input is
    /// drained (or a seek waits); false once stopped.
    bool stage(std::size_t frames, int serial);
    /// Stages the samples of every frame the codec has ready.
    void receive();
    void convert();
    std::size_t stagedFrames() const { return (staged_.size() - stagedFrom_) / 2; }
    double heardTimeLocked() const;

    const std::unique_ptr<Codec> codec_;
    const double timeBase_;
    const std::int64_t startTicks_;
    const AudioFormat format_;
    const std::uint32_t bufferBytes_;
    ReadAhead& readAhead_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<AudioQueue> queue_;
    std::vector<AudioQueueBuffer*> free_;
    int serial_ = 0;
    double target_ = 0;
    /// The stream time of the queue's first sample, once one is staged.
    std::optional<double> startTime_;
    /// What was heard when the sound last held; shown while it holds.
    double heldAt_ = 0;
    bool running_ = false;
    bool restart_ = false;
    bool stopping_ = false;
    bool ended_ = false;
    bool failed_ = false;
    float gain_ = 1.0f;

    // Sound thread only.
    int decodingSerial_ = -1;
    double decodingFrom_ = 0;
    bool inputDrained_ = false;
    bool firstOfSerial_ = true;
    std::optional<double> firstSampleTime_;
    std::vector<std::int16_t> staged_;
    std::size_t stagedFrom_ = 0;

    std::thread thread_;
};

}  // namespace plat
