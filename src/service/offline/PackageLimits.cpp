/*
 * Checks a package in two stages and words the reason for the log: first the entry count stated in
 * the unopened bytes, then the entries and sizes of the opened archive. A value equal to its limit
 * passes.
 */
#include "service/offline/PackageLimits.h"

namespace {

std::string tooManyEntries(std::uint64_t count, const PackageLimits& limits) {
    return "it has " + std::to_string(count) + " entries, more than " + std::to_string(limits.maxEntries);
}

}  // namespace

std::optional<std::string> overLimitsUnopened(std::span<const std::uint8_t> archiveBytes, const PackageLimits& limits) {
    // Without a stated count this check passes, and opening the archive and overLimits() decide.
    if (const auto count = plat::ZipArchive::statedEntryCount(archiveBytes); count && *count > limits.maxEntries) {
        return tooManyEntries(*count, limits);
    }
    return std::nullopt;
}

std::optional<std::string> overLimits(const plat::ZipArchive& archive, const PackageLimits& limits) {
    if (archive.entries().size() > limits.maxEntries) return tooManyEntries(archive.entries().size(), limits);
    std::uint64_t total = 0;
    for (const auto& entry : archive.entries()) {
        if (entry.size > limits.maxEntryBytes) {
            return "its file \"" + entry.name + "\" has " + std::to_string(entry.size) + " bytes, more than " +
                   std::to_string(limits.maxEntryBytes);
        }
        total += entry.size;
        // Tested after each addition, so the default limits keep the sum at 80 MiB or less. Five
        // files of 16 MiB are refused at the fifth.
        if (total > limits.maxPackageBytes) {
            return "its files have more than " + std::to_string(limits.maxPackageBytes) + " bytes together";
        }
    }
    return std::nullopt;
}
