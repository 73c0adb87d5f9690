/*
 * Keeps the packages in the order they were registered, and the one in use. Until one is in use, a
 * lookup asks them from the last to the first; afterwards it returns that one without a search.
 * Packages are asked with the lock released, because the first question may read a whole file.
 */
#include "service/offline/ShareMemoryData.h"

#include <algorithm>

ShareMemoryData& ShareMemoryData::shared() {
    static ShareMemoryData shared;
    return shared;
}

void ShareMemoryData::addPackageData(const std::shared_ptr<PackageData>& package, std::int64_t version) {
    if (!package) return;
    const std::lock_guard lock(mutex_);
    // Check and append happen under one lock, so two threads cannot both register the same
    // version. A package that comes second is dropped and its own version stays untouched.
    const bool known = std::any_of(packageData_.begin(), packageData_.end(),
                                   [&](const auto& registered) { return registered->version() == version; });
    if (known) return;
    package->setVersion(version);
    packageData_.push_back(package);
}

std::shared_ptr<PackageData> ShareMemoryData::findDataNameInAllPackages(std::string_view name) const {
    std::vector<std::shared_ptr<PackageData>> packages;
    {
        const std::lock_guard lock(mutex_);
        if (usingPack_) return usingPack_;
        // The copy keeps the loop below valid while another thread appends a package.
        packages = packageData_;
    }
    for (auto it = packages.rbegin(); it != packages.rend(); ++it) {
        if ((*it)->findRead(name)) return *it;
    }
    return nullptr;
}

void ShareMemoryData::updateUsingVersion(std::int64_t version) {
    const std::lock_guard lock(mutex_);
    updateUsingVersionLocked(version);
}

std::shared_ptr<PackageData> ShareMemoryData::useVersionIfNoneInUse(std::int64_t version) {
    const std::lock_guard lock(mutex_);
    // Test and choice share one lock, so of several first requests one chooses and the others get
    // its result.
    if (!version_) updateUsingVersionLocked(version);
    return usingPack_;
}

// Call with mutex_ held; the mutex is not recursive, so locking again here would deadlock.
void ShareMemoryData::updateUsingVersionLocked(std::int64_t version) {
    // Recorded even when no package has this version; usingPack_ then stays as it was, and
    // useVersionIfNoneInUse no longer chooses.
    version_ = version;
    const auto it = std::find_if(packageData_.begin(), packageData_.end(),
                                 [&](const auto& package) { return package->version() == version; });
    if (it != packageData_.end()) usingPack_ = *it;
}

std::optional<std::int64_t> ShareMemoryData::version() const {
    const std::lock_guard lock(mutex_);
    return version_;
}

std::shared_ptr<PackageData> ShareMemoryData::usingPack() const {
    const std::lock_guard lock(mutex_);
    return usingPack_;
}

std::vector<std::shared_ptr<PackageData>> ShareMemoryData::packageData() const {
    const std::lock_guard lock(mutex_);
    return packageData_;
}
