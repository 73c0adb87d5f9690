#pragma once

#include "platform/zip/ZipArchive.h"

#include <cstdint>
#include <optional>
#include <string>

/// What one offline package may cost in memory. A package is held whole in
/// memory while in use and each page file is read whole to answer a
/// request, so a package over these limits is refused whole: its pages come
/// from the other package, and a downloaded one is not stored.
struct PackageLimits {
    /// The stored package, and the sum of its files' uncompressed sizes.
    std::uint64_t maxPackageBytes = std::uint64_t{64} << 20;
    /// One file, uncompressed.
    std::uint64_t maxEntryBytes = std::uint64_t{16} << 20;
};

/// Why an opened package is over the limits, or nothing when it is within
/// them. The sizes are those the archive states; reading never goes past them.
std::optional<std::string> overLimits(const plat::ZipArchive& archive, const PackageLimits& limits);
