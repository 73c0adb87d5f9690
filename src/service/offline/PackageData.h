#pragma once

#include "platform/zip/ZipArchive.h"
#include "service/offline/PackageLimits.h"
#include "service/offline/PackageTransform.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One file of a package, found by `PackageData::read`.
class PackageRead {
public:
    PackageRead(std::shared_ptr<const plat::ZipArchive> archive, plat::ZipArchive::Entry entry, std::string name)
        : archive_(std::move(archive)), entry_(std::move(entry)), name_(std::move(name)) {}

    const plat::ZipArchive::Entry& entry() const { return entry_; }
    /// The name asked for.
    const std::string& name() const { return name_; }
    /// The entry's uncompressed bytes, or nothing when they cannot be read.
    std::optional<std::vector<std::uint8_t>> readData() const;

private:
    std::shared_ptr<const plat::ZipArchive> archive_;
    plat::ZipArchive::Entry entry_;
    std::string name_;
};

/// One offline page package: a scrambled ZIP archive in a file or in memory,
/// indexed by lower-cased entry name. A package over a file reads it on first
/// use and keeps it in memory; one that cannot be read or opened, is over its
/// limits, or whose stored bytes differ from the MD5 it was made with (both
/// logged), stays empty.
///
/// Threads: any. Loading happens once, also when several threads ask first
/// at the same time; afterwards the index is only read.
class PackageData {
public:
    /// A package over a file; nothing is read yet. `storedMd5`: the
    /// hexadecimal MD5 (any letter case) the stored bytes must have.
    static std::shared_ptr<PackageData> createWithFile(std::filesystem::path filePath, PackageTransform decryptionFun,
                                                       PackageLimits limits = {},
                                                       std::optional<std::string> storedMd5 = std::nullopt);
    /// A package over bytes: a copy is transformed, opened and indexed at once.
    static std::shared_ptr<PackageData> createWithData(std::vector<std::uint8_t> bytes, PackageTransform decryptionFun,
                                                       PackageLimits limits = {});

    PackageData(std::optional<std::filesystem::path> filePath, PackageTransform decryptionFun, PackageLimits limits,
                std::optional<std::string> storedMd5 = std::nullopt);

    /// Reads, transforms, opens and indexes the file, the first time only.
    void lazyLoad();
    /// Whether the package holds the name, in any letter case.
    bool findRead(std::string_view name);
    /// The file of that name, in any letter case.
    std::optional<PackageRead> read(std::string_view name);

    std::int64_t version() const { return version_; }
    void setVersion(std::int64_t version) { version_ = version; }
    const std::optional<std::filesystem::path>& filePath() const { return filePath_; }

private:
    void load(std::vector<std::uint8_t> bytes);
    void refuse(const std::string& why) const;

    const std::optional<std::filesystem::path> filePath_;
    const PackageTransform decryptionFun_;
    const PackageLimits limits_;
    const std::optional<std::string> storedMd5_;
    std::atomic<std::int64_t> version_{0};
    std::once_flag loaded_;
    // Written once under `loaded_`, then only read.
    std::shared_ptr<const plat::ZipArchive> archive_;
    std::map<std::string, plat::ZipArchive::Entry, std::less<>> nameEntries_;
};

/// ASCII letters in lower case; other bytes stay.
std::string lowerCasedName(std::string_view name);
