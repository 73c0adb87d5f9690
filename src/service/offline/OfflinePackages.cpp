/*
 * Decides which packages may serve offline pages and enters them in the registry. The shipped
 * package is registered in any case; a downloaded one joins it only when its record names a newer
 * version, the file is readable and a hash is present. The update check in
 * OffLineUpdateProcedure.cpp relies on downloadedPackage too, so both see the same download.
 */
#include "service/offline/OfflinePackages.h"

#include "foundation/LogHelper.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/folders/DirectoryManager.h"
#include "platform/files/Bundle.h"
#include "platform/files/PropertyListFile.h"

#include <unistd.h>

namespace {

constexpr const char* kOfflinePackagesLogModule = "offline package";

}  // namespace

OfflinePackagePlaces OfflinePackagePlaces::standard() {
    return {plat::resourceFolder() / "Package", DirectoryManager::mainPackageDirectory()};
}

std::optional<DownloadedPackage> downloadedPackage(const std::filesystem::path& mainPackageFolder) {
    const auto record = plat::plist::readFile(mainPackageFolder / kPackageRecordName);
    if (!record || !record->isDictionary()) return std::nullopt;
    const plat::Value& version = (*record)["version"];
    if (!version.isNumber()) return std::nullopt;
    const std::int64_t number = version.toInt();
    // An equal version loses as well: with 12 shipped, a downloaded 11 or 12 is ignored and 13
    // goes on. Shipping a newer package thus retires an older download.
    if (number <= DefaultConfig::defaultPackageVersion()) return std::nullopt;
    DownloadedPackage package{number, std::nullopt, mainPackageFolder / std::to_string(number)};
    std::error_code error;
    // A failed lookup also makes is_regular_file return false; access() then asks whether this
    // process may read the file.
    if (!std::filesystem::is_regular_file(package.file, error) || ::access(package.file.c_str(), R_OK) != 0) {
        return std::nullopt;
    }
    // A missing hash does not reject the package here; the callers see the empty field and pass
    // the download over.
    if (const plat::Value& hash = (*record)["hash"]; hash.isString()) package.hash = hash.stringRef();
    return package;
}

void registerOfflinePackages(ShareMemoryData& registry, const OfflinePackagePlaces& places) {
    registry.addPackageData(PackageData::createWithFile(places.shippedPackage, descramblePackage),
                            DefaultConfig::defaultPackageVersion());
    const auto downloaded = downloadedPackage(places.mainPackageFolder);
    if (!downloaded) return;
    // Checked against the record when first loaded: a damaged or replaced
    // file then serves nothing, and the shipped package serves as if there
    // were no download.
    if (!downloaded->hash) {
        PLIMO_LOG_ERROR(kOfflinePackagesLogModule, "error:offline package %s not used: its record has no hash",
                        downloaded->file.c_str());
        return;
    }
    registry.addPackageData(PackageData::createWithFile(downloaded->file, descramblePackage, {}, downloaded->hash),
                            downloaded->version);
}
