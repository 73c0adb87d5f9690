#pragma once

#include <cstdint>

namespace PlimoPlayer {

class ReadOptions;  // the extractor's read options

/// Decode callbacks of a host that delivers PCM itself (audio type 2); all
/// null when the host does not. Each callback receives `user`.
struct _DecodeInfo {
    void* user = nullptr;
    /// Returns the next PCM block and its size, time and status.
    std::uint8_t* (*read)(void* user, int* size, std::int64_t* pts, int* status, ReadOptions* options) = nullptr;
    int (*sampleRate)(void* user) = nullptr;
    int (*channelCount)(void* user) = nullptr;
};

}  // namespace PlimoPlayer
