#pragma once

#include "platform/zip/ZipArchive.h"

#include <cstdint>
#include <optional>
#include <span>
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
    /// Files and folders. A page package holds one site's pages, scripts,
    /// styles, images and fonts: tens to a few hundred entries (ours has
    /// eleven). The archive's directory and our index cost some 600 bytes
    /// an entry, so this bound, far above any real package, keeps an index
    /// under about 6 MB.
    std::uint64_t maxEntries = 10'000;
};

/// Why archive bytes are over the limits before they are opened (opening
/// sets aside room for every entry the archive states), or nothing.
std::optional<std::string> overLimitsUnopened(std::span<const std::uint8_t> archiveBytes, const PackageLimits& limits);

/// Why an opened package is over the limits, or nothing when it is within
/// them. The sizes are those the archive states; reading never goes past them.
std::optional<std::string> overLimits(const plat::ZipArchive& archive, const PackageLimits& limits);
