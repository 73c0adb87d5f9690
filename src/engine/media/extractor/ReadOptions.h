#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// A seek request handed to a track's or decoder's `read`: a time in
/// milliseconds and a mode. Mode 0 asks for no seek; the demuxer moves only
/// for modes above 1.
class ReadOptions {
public:
    enum SeekMode : int { kNoSeek = 0, kSeekTo = 2 };

    ReadOptions() = default;
    ReadOptions(std::int64_t timeMs, SeekMode mode) : timeMs_(timeMs), mode_(mode) {}

    void setSeekTo(std::int64_t timeMs, SeekMode mode) {
        timeMs_ = timeMs;
        mode_ = mode;
    }
    void clearSeek() { mode_ = kNoSeek; }
    bool hasSeek() const { return mode_ != kNoSeek; }
    /// Copies both out; either pointer may be null.
    bool getSeekTo(long long* timeMs, SeekMode* mode) const {
        if (timeMs != nullptr) *timeMs = timeMs_;
        if (mode != nullptr) *mode = mode_;
        return true;
    }

private:
    std::int64_t timeMs_ = 0;
    SeekMode mode_ = kNoSeek;
};

}  // namespace PlimoPlayer
