#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plat {

enum class VideoTrackKind { Audio, Video, Other };

/// Reads a container on a thread of its own: opens it, learns its tracks and
/// duration, then reads every packet ahead without decoding, keeping only the
/// highest time read. Each change of what it knows is announced through
/// `changed`, on the demux thread; readers take a snapshot.
///
/// Thread contract: `snapshot` from any thread; the destructor interrupts a
/// blocked read and joins the thread.
class VideoDemuxer {
public:
    enum class State { Opening, Open, Failed };
    struct Snapshot {
        State state = State::Opening;
        std::vector<VideoTrackKind> tracks;
        /// Seconds; nothing while unknown or for a stream without an end.
        std::optional<double> duration;
        /// Seconds from the start up to the highest time read.
        double demuxedEnd = 0;
        bool reachedEnd = false;
    };

    /// `url`: a "file://" URL or an http URL, which FFmpeg's own client
    /// reads with range requests. Other schemes fail.
    VideoDemuxer(std::string url, std::function<void()> changed);
    ~VideoDemuxer();
    VideoDemuxer(const VideoDemuxer&) = delete;
    VideoDemuxer& operator=(const VideoDemuxer&) = delete;

    Snapshot snapshot() const;

private:
    void run();
    void update(const std::function<void(Snapshot&)>& change);

    const std::string url_;
    const std::function<void()> changed_;
    mutable std::mutex mutex_;
    Snapshot snapshot_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace plat
