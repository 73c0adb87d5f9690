#pragma once

#include "service/offline/ShareMemoryData.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

/// Where the offline page packages are: the shipped file "Package" among the
/// resources, and the folder "MainPackage" that holds the downloaded copy,
/// named by its version, with its record "config.plist".
struct OfflinePackagePlaces {
    std::filesystem::path shippedPackage;
    std::filesystem::path mainPackageFolder;

    static OfflinePackagePlaces standard();
};

/// The record's file name, written and read in this one spelling.
inline constexpr const char* kPackageRecordName = "config.plist";

/// The downloaded package that counts: its record has a "version" whose
/// integer value is above the shipped version, and the file named by that
/// version is readable. The hash is the record's "hash", when it has one.
struct DownloadedPackage {
    std::int64_t version = 0;
    std::optional<std::string> hash;
    std::filesystem::path file;
};
std::optional<DownloadedPackage> downloadedPackage(const std::filesystem::path& mainPackageFolder);

/// Registers the shipped package under the shipped version, then the
/// downloaded one that counts, when its record has a hash, under its own
/// version, so it is asked first; that one loads only when its stored bytes
/// have the record's MD5. Reads no package bytes. Main thread, at start,
/// before the first page loads.
void registerOfflinePackages(ShareMemoryData& registry = ShareMemoryData::shared(),
                             const OfflinePackagePlaces& places = OfflinePackagePlaces::standard());
