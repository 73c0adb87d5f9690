#pragma once

#include <cstdint>

namespace PlimoPlayer {

class DataSource;

/// How an extractor seeks for its whole life, decided at its first seek.
enum class SeekMode { kUndecided = 0, kByTime = 1, kByBytes = 2 };

struct SeekDecision {
    SeekMode mode = SeekMode::kByTime;
    double bytesPerMs = 0;
};

/// False for codecs whose demuxer cannot resume at an arbitrary byte
/// ("ape").
bool codecAllowsByteSeek(const char* codecName);

/// Seeks by bytes only into a part of a downloading stream that has not
/// arrived yet: a time seek would make the demuxer read its way there (or
/// read an index at the end) and stall the download. Everything else seeks
/// by time. `source` may be null; `durationUs` is the container's.
SeekDecision decideSeekMode(bool byteSeekAllowed, const char* audioCodecName, DataSource* source,
                            std::int64_t durationUs, std::int64_t seekMs);

}  // namespace PlimoPlayer
