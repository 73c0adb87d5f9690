#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
struct AVPacket;
}

namespace plat {

/// The packets the demuxer has read ahead of the decoders, one queue per
/// stream, bounded in time and in bytes. A seek empties the queues and
/// starts a new serial, so that a decoder knows the packets after it from
/// those before, and hands the target to the demuxer. Thread-safe: the
/// demux thread fills it, the decoders take from it, the main thread seeks.
class ReadAhead {
public:
    enum class Stream { Video = 0, Audio = 1 };
    /// Reading pauses once every stream holds this many seconds...
    static constexpr double kMaxSeconds = 30.0;
    /// ...or once the packets held take this many bytes, whichever comes first.
    static constexpr std::size_t kMaxBytes = std::size_t{64} * 1024 * 1024;

    enum class Take { Packet, Drained, Stopped };
    /// What the demuxer should do next.
    struct Work {
        bool stop = false;
        std::optional<double> seekTo;
        /// The serial of the packets read from now on.
        int serial = 0;
    };

    ReadAhead() = default;
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // ---- The demux thread ----
    /// The streams that will get packets; the others never hold reading up.
    void setStreams(bool video, bool audio);
    /// Waits until there is room to read (or, at the end of the input,
    /// until a seek), a seek to make, or the stop.
    Work waitForWork(bool atEnd);
    /// Takes over the packet's contents; `start` and `end` in seconds.
    void push(Stream stream, AVPacket* packet, double start, double end);
    /// Everything up to the input's end has been pushed.
    void finish();

    // ---- The decoders ----
    /// Moves the next packet of `stream` into `into` with its serial and
    /// the time reading started from for that serial, waiting for one.
    /// Drained once the input ended and the queue is empty.
    Take take(Stream stream, AVPacket* into, int* serial, double* from);
    /// Waits, as `take` would, until the serial is no longer `serial` or
    /// the stop: a drained decoder waits here for a seek.
    bool waitForSerialAfter(int serial);

    // ---- The main thread ----
    /// Drops every packet held, starts a new serial and asks the demuxer to
    /// read from `target` seconds. Gives the new serial.
    int seek(double target);
    /// Wakes every waiter for good.
    void stop();

    /// A seek waits for the demuxer: a read it blocks in may give up.
    bool seekPending() const { return seekPending_; }
    int serial() const;
    std::size_t bytes() const;
    bool stopped() const;

private:
    struct Held {
        AVPacket* packet;
        double start;
        double end;
    };
    struct Queue {
        bool active = false;
        std::deque<Held> packets;
    };

    bool full() const;
    Queue& queue(Stream stream) { return queues_[static_cast<std::size_t>(stream)]; }
    void dropAll();
    AVPacket* spare();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::array<Queue, 2> queues_;
    // Emptied packets kept for reuse, so that reading allocates no holder.
    std::vector<AVPacket*> spares_;
    std::size_t bytes_ = 0;
    int serial_ = 0;
    double from_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
    std::optional<double> seekTo_;
    std::atomic<bool> seekPending_{false};
};

}  // namespace plat
