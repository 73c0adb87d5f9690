#include "service/offline/PackageData.h"

#include "platform/files/AtomicFile.h"

#include <algorithm>
#include <cctype>

std::string lowerCasedName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

std::optional<std::vector<std::uint8_t>> PackageRead::readData() const {
    if (!archive_) return std::nullopt;
    return archive_->read(entry_);
}

std::shared_ptr<PackageData> PackageData::createWithFile(std::filesystem::path filePath,
                                                         PackageTransform decryptionFun) {
    return std::make_shared<PackageData>(std::move(filePath), std::move(decryptionFun));
}

std::shared_ptr<PackageData> PackageData::createWithData(std::vector<std::uint8_t> bytes,
                                                         PackageTransform decryptionFun) {
    auto package = std::make_shared<PackageData>(std::nullopt, std::move(decryptionFun));
    std::call_once(package->loaded_, [&] { package->load(std::move(bytes)); });
    return package;
}

PackageData::PackageData(std::optional<std::filesystem::path> filePath, PackageTransform decryptionFun)
    : filePath_(std::move(filePath)), decryptionFun_(std::move(decryptionFun)) {}

void PackageData::lazyLoad() {
    std::call_once(loaded_, [this] {
        if (!filePath_) return;
        const auto text = plat::readWholeFile(*filePath_);
        if (!text) return;
        load(std::vector<std::uint8_t>(text->begin(), text->end()));
    });
}

void PackageData::load(std::vector<std::uint8_t> bytes) {
    if (decryptionFun_) decryptionFun_(bytes);
    std::shared_ptr<const plat::ZipArchive> archive = plat::ZipArchive::open(std::move(bytes));
    if (!archive) return;
    // The later of two entries with one lower-cased name wins.
    for (const auto& entry : archive->entries()) nameEntrys_.insert_or_assign(lowerCasedName(entry.name), entry);
    archive_ = std::move(archive);
}

bool PackageData::findRead(std::string_view name) {
    lazyLoad();
    return nameEntrys_.find(lowerCasedName(name)) != nameEntrys_.end();
}

std::optional<PackageRead> PackageData::read(std::string_view name) {
    lazyLoad();
    const auto it = nameEntrys_.find(lowerCasedName(name));
    if (it == nameEntrys_.end()) return std::nullopt;
    return PackageRead(archive_, it->second, std::string(name));
}
