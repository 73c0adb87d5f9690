#pragma once

#include <cstdint>
#include <optional>

namespace PlimoPlayer {

/// Start times of decoded blocks in microseconds. After a seek by byte
/// position the demuxer may restart its times near 0; the seek target then
/// puts them back on the song's time line.
///
/// Thread contract: the decoder's reading thread.
class DecodeClock {
public:
    /// `rawUs` is the time the frame or packet carries (none: follow on
    /// from the previous block); `seekPosMs` the seek position of its
    /// packet. `withSeekOffset` false leaves the seek position out.
    std::int64_t blockTime(std::optional<std::int64_t> rawUs, std::int64_t seekPosMs, bool withSeekOffset = true);
    /// Notes the end of a block that starts at `timeUs`.
    void advance(std::int64_t timeUs, std::int64_t samples, int sampleRate);

private:
    std::int64_t nextUs_ = 0;
    std::int64_t lastSeekPosMs_ = 0;
    bool addSeekOffset_ = false;
};

}  // namespace PlimoPlayer
