/*
 * Chooses between seeking by byte position and by time. Each failed condition returns the decision
 * as constructed; byte mode is set only after all have passed.
 */
#include "engine/media/extractor/SeekModeDecision.h"

#include "engine/media/source/DataSource.h"

#include <cstring>

namespace PlimoPlayer {

bool codecAllowsByteSeek(const char* codecName) { return codecName == nullptr || std::strcmp(codecName, "ape") != 0; }

SeekDecision decideSeekMode(bool byteSeekAllowed, const char* audioCodecName, DataSource* source,
                            std::int64_t durationUs, std::int64_t seekMs) {
    SeekDecision decision;
    if (!byteSeekAllowed || !codecAllowsByteSeek(audioCodecName) || source == nullptr) return decision;
    const std::int64_t size = source->seek(0, DataSource::kSeekSize);
    // Both values must be positive, as the duration is a divisor below.
    if (size <= 0 || durationUs <= 0) return decision;
    if (source->getType() != DataSource::kStream || source->getStreamStatus() == 1) return decision;
    // In long double: seekMs x size x 1000 overflows 64 bits for large files.
    const auto target = static_cast<std::int64_t>(static_cast<long double>(seekMs) * size * 1000 / durationUs);
    if (source->getValidLength(target) > 0) return decision;
    decision.mode = SeekMode::kByBytes;
    // The factor 1000 turns microseconds into milliseconds: 4000000 bytes over 200000000 us give
    // 20 bytes per ms.
    decision.bytesPerMs = static_cast<double>(size) * 1000.0 / static_cast<double>(durationUs);
    return decision;
}

}  // namespace PlimoPlayer
