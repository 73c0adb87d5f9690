#pragma once

#include "platform/video/ReadAhead.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
struct AVCodecParameters;
}

namespace plat {

enum class VideoTrackKind { Audio, Video, Other };

/// What a decoder needs to know of the stream it decodes.
struct VideoStreamInfo {
    VideoStreamInfo() = default;
    ~VideoStreamInfo();
    VideoStreamInfo(const VideoStreamInfo&) = delete;
    VideoStreamInfo& operator=(const VideoStreamInfo&) = delete;

    AVCodecParameters* parameters = nullptr;  // owned
    /// Seconds per tick of the stream's timestamps.
    double timeBase = 0;
    /// The stream's first timestamp, in ticks: it counts as 0 s.
    std::int64_t startTicks = 0;
    /// Seconds per picture as the container states the rate; 0 when unknown.
    double frameDuration = 0;
};

/// Reads a container on a thread of its own: opens it, learns its tracks and
/// duration, then reads the packets of its first video and first audio
/// stream into a bounded read-ahead, from which the decoders take them.
/// Each change of what it knows is announced through `changed`, on the
/// demux thread; readers take a snapshot.
///
/// Thread contract: `snapshot`, `readAhead` and the stream infos from any
/// thread (the infos once the state is Open); `seek` from the main thread;
/// the destructor interrupts a blocked read and joins the thread.
class VideoDemuxer {
public:
    enum class State { Opening, Open, Failed };
    struct Snapshot {
        State state = State::Opening;
        std::vector<VideoTrackKind> tracks;
        /// Seconds; nothing while unknown or for a stream without an end.
        std::optional<double> duration;
        /// Seconds: how far every stream that is read has been read since
        /// reading last started (at 0 or at a seek).
        double demuxedEnd = 0;
        bool reachedEnd = false;
        /// The serial of the seek that reading last started from: until it
        /// is the reader's latest, the two fields above tell of reading
        /// that a seek has already dropped.
        int serial = 0;
    };

    /// `url`: a "file://" URL or an http URL, which FFmpeg's own client
    /// reads with range requests. Other schemes fail.
    VideoDemuxer(std::string url, std::function<void()> changed);
    ~VideoDemuxer();
    VideoDemuxer(const VideoDemuxer&) = delete;
    VideoDemuxer& operator=(const VideoDemuxer&) = delete;

    Snapshot snapshot() const;
    ReadAhead& readAhead() { return readAhead_; }
    /// Nothing when the container has no such stream (or is not open yet).
    const VideoStreamInfo* video() const { return video_.get(); }
    const VideoStreamInfo* audio() const { return audio_.get(); }
    /// Reads on from the key frame at or before `seconds`; gives the serial
    /// of the packets that follow.
    int seek(double seconds);

private:
    static int interrupted(void* opaque);
    void run();
    void update(const std::function<void(Snapshot&)>& change);

    const std::string url_;
    const std::function<void()> changed_;
    mutable std::mutex mutex_;
    Snapshot snapshot_;
    ReadAhead readAhead_;
    // Set on the demux thread before the state turns Open, and constant after.
    std::unique_ptr<VideoStreamInfo> video_;
    std::unique_ptr<VideoStreamInfo> audio_;
    std::atomic<bool> stopping_{false};
    // Demux thread only: a read under way may give up for a seek.
    bool reading_ = false;
    std::thread thread_;
};

}  // namespace plat
