#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// The host's description of how to play a song, copied into the
/// controller, the output, the data source and the audio track.
struct AudioTypeInfo_ {
    /// 0 ordinary file or stream; 1 the source's own format (and the
    /// external device with `deviceFlag`); 2 PCM through the host's decode
    /// callbacks; 3 raw signed 16-bit PCM at `sampleRate` and `channels`.
    std::int32_t audioType = 0;
    static constexpr std::int32_t kSourceOwnFormat = 1;
    static constexpr std::int32_t kHostPcm = 2;
    static constexpr std::int32_t kRawPcm = 3;
    std::int32_t deviceFlag = 0;
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    /// Zero-terminated copy of the song's URL, or the raw PCM's side file.
    char url[1024] = {};
    /// Buffering window for sources without URL; 0 = the defaults.
    std::int32_t startBufferMs = 0;
    std::int32_t maxBufferMs = 0;
};

}  // namespace PlimoPlayer
