#include "service/offline/PackageLimits.h"

std::optional<std::string> overLimits(const plat::ZipArchive& archive, const PackageLimits& limits) {
    std::uint64_t total = 0;
    for (const auto& entry : archive.entries()) {
        if (entry.size > limits.maxEntryBytes) {
            return "its file \"" + entry.name + "\" has " + std::to_string(entry.size) + " bytes, more than " +
                   std::to_string(limits.maxEntryBytes);
        }
        total += entry.size;
        if (total > limits.maxPackageBytes) {
            return "its files have more than " + std::to_string(limits.maxPackageBytes) + " bytes together";
        }
    }
    return std::nullopt;
}
