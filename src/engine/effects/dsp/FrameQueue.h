#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>

namespace PlimoPlayer {

/// A growable FIFO of interleaved frames of `Channels` samples. It starts
/// with room for 1024 frames (none when that allocation fails) and grows
/// only when an append does not fit, to exactly the frames then needed;
/// taking moves the rest to the front. Appends and takes can convert each
/// sample on the way.
/// Thread contract: none; its owner serialises the calls.
template <typename Sample, int Channels>
class FrameQueue {
public:
    static constexpr int kChannels = Channels;
    static constexpr int kInitialFrames = 1024;

    FrameQueue() : data_(new (std::nothrow) Sample[size_t{kInitialFrames} * Channels]) {
        if (data_) capacity_ = kInitialFrames;
    }

    /// Frames held.
    int count() const { return count_; }
    /// Frames it has room for without growing.
    int capacity() const { return capacity_; }

    /// Grows to room for `frames` when it has less; false when that fails.
    bool reserve(int frames) {
        if (frames <= capacity_) return true;
        std::unique_ptr<Sample[]> grown(new (std::nothrow) Sample[size_t(frames) * Channels]);
        if (!grown) return false;
        std::copy_n(data_.get(), size_t(count_) * Channels, grown.get());
        data_ = std::move(grown);
        capacity_ = frames;
        return true;
    }

    /// Appends `frames` frames, each sample through `convert`; false (and
    /// nothing appended) when the queue cannot grow.
    template <typename From, typename Convert>
    bool append(const From* samples, int frames, Convert convert) {
        if (!makeRoom(frames)) return false;
        std::transform(samples, samples + size_t(frames) * Channels, end(), convert);
        count_ += frames;
        return true;
    }
    bool append(const Sample* samples, int frames) { return append(samples, frames, std::identity{}); }

    bool appendSilence(int frames) {
        if (!makeRoom(frames)) return false;
        std::fill_n(end(), size_t(frames) * Channels, Sample{});
        count_ += frames;
        return true;
    }

    /// Takes the oldest `frames` frames, each sample through `convert`;
    /// false (and nothing taken) when fewer are held.
    template <typename To, typename Convert>
    bool take(To* samples, int frames, Convert convert) {
        if (frames < 0 || frames > count_) return false;
        std::transform(data_.get(), data_.get() + size_t(frames) * Channels, samples, convert);
        return drop(frames);
    }
    bool take(Sample* samples, int frames) { return take(samples, frames, std::identity{}); }

    /// False (and nothing dropped) when fewer are held.
    bool drop(int frames) {
        if (frames < 0 || frames > count_) return false;
        count_ -= frames;
        std::copy_n(data_.get() + size_t(frames) * Channels, size_t(count_) * Channels, data_.get());
        return true;
    }

    void clear() { count_ = 0; }

    /// The held samples, oldest frame first.
    Sample* data() { return data_.get(); }
    const Sample* data() const { return data_.get(); }

private:
    Sample* end() { return data_.get() + size_t(count_) * Channels; }

    bool makeRoom(int frames) {
        if (frames < 0 || int64_t{count_} + frames > std::numeric_limits<int>::max() / Channels) return false;
        return count_ + frames <= capacity_ || reserve(count_ + frames);
    }

    std::unique_ptr<Sample[]> data_;
    int capacity_ = 0;
    int count_ = 0;
};

}  // namespace PlimoPlayer
