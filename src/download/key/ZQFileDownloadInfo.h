#pragma once

#include <cstdint>
#include <string>

/// What is known of one file's download: its size and how much of it has
/// arrived. The download centre fills only the two sizes.
/// Thread contract: a plain value; guarded by whoever holds it.
struct ZQFileDownloadInfo {
    std::int64_t fileId = 0;
    std::string tempPath;
    std::string downloadUrl;
    /// Bytes, as the engine knows them; 0 when unknown.
    std::int64_t fileSize = 0;
    std::int64_t downloadSize = 0;
    std::int64_t addTime = 0;

    /// downloadSize / fileSize in single precision; 0 while the size is
    /// unknown (0 or negative), so an early report never divides by zero.
    float getDownloadedProgress() const;
};
