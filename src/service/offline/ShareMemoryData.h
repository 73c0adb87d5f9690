#pragma once

#include "service/offline/PackageData.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

/// The registered offline page packages and the one in use. Filled once at
/// start and never emptied; the package in use is chosen by the first page
/// file served and stays for the run.
///
/// Threads: any; the lists and the choice are guarded by one lock, packages
/// are asked outside it.
class ShareMemoryData {
public:
    static ShareMemoryData& shared();

    /// Appends the package under `version` unless a package of that version
    /// is registered already.
    void addPackageData(const std::shared_ptr<PackageData>& package, std::int64_t version);
    /// The package in use, without asking it for the name; else the package
    /// registered last that holds the name; else nothing.
    std::shared_ptr<PackageData> findDataNameInAllPackages(std::string_view name) const;
    /// Sets `version` and makes the first package of that version the one in
    /// use; without such a package the one in use stays.
    void updateUsingVersion(std::int64_t version);
    /// `updateUsingVersion` only while no version is in use; answers the
    /// package in use afterwards, so racing first requests agree on one.
    std::shared_ptr<PackageData> useVersionIfNoneInUse(std::int64_t version);

    std::optional<std::int64_t> version() const;
    std::shared_ptr<PackageData> usingPack() const;
    std::vector<std::shared_ptr<PackageData>> packageData() const;

private:
    void updateUsingVersionLocked(std::int64_t version);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<PackageData>> packageData_;
    std::shared_ptr<PackageData> usingPack_;
    std::optional<std::int64_t> version_;
};
