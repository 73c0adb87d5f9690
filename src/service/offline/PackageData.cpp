/*
 * Loads a package once and answers name lookups from an index with lower-cased keys. A package
 * over a file loads on its first lookup, one over bytes while it is created, and both pass through
 * the same once-flag and the same load(): size limit, transform, entry limits, opening, index. A
 * step that fails returns early and leaves the index empty, so later lookups find nothing and
 * loading is not tried again.
 */
#include "service/offline/PackageData.h"

#include "foundation/LogHelper.h"
#include "foundation/crypto/Md5.h"
#include "platform/files/AtomicFile.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kPackageDataLogModule = "offline package";

}  // namespace

std::string lowerCasedName(std::string_view name) {
    std::string lower(name);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 become where plain char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

std::optional<std::vector<std::uint8_t>> PackageRead::readData() const {
    // PackageData::read passes the archive it has indexed, but the public constructor also takes a
    // null one; that gives nothing here.
    if (!archive_) return std::nullopt;
    return archive_->read(entry_);
}

std::shared_ptr<PackageData> PackageData::createWithFile(std::filesystem::path filePath, PackageTransform decryptionFun,
                                                         PackageLimits limits, std::optional<std::string> storedMd5) {
    return std::make_shared<PackageData>(std::move(filePath), std::move(decryptionFun), limits, std::move(storedMd5));
}

std::shared_ptr<PackageData> PackageData::createWithData(std::vector<std::uint8_t> bytes,
                                                         PackageTransform decryptionFun, PackageLimits limits) {
    auto package = std::make_shared<PackageData>(std::nullopt, std::move(decryptionFun), limits);
    // Loading through the once-flag uses it up, so the lazyLoad() in a later findRead or read does
    // nothing and these bytes stay the ones served.
    std::call_once(package->loaded_, [&] { package->load(std::move(bytes)); });
    return package;
}

PackageData::PackageData(std::optional<std::filesystem::path> filePath, PackageTransform decryptionFun,
                         PackageLimits limits, std::optional<std::string> storedMd5)
    : filePath_(std::move(filePath)),
      decryptionFun_(std::move(decryptionFun)),
      limits_(limits),
      storedMd5_(storedMd5 ? std::optional(lowerCasedName(*storedMd5)) : std::nullopt) {}

void PackageData::lazyLoad() {
    // Threads that arrive during the load wait here until it ends, which is why the lookups can
    // read the index without a lock. An early return counts as done too: a file that appears later
    // is not picked up.
    std::call_once(loaded_, [this] {
        if (!filePath_) return;
        // Asked before reading, so an oversized file is never read at all.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(*filePath_, error);
        if (error) return;
        // A file of exactly the limit passes; by default that is 64 << 20 = 67,108,864 bytes.
        if (size > limits_.maxPackageBytes) {
            refuse("it has " + std::to_string(size) + " bytes, more than " + std::to_string(limits_.maxPackageBytes));
            return;
        }
        const auto text = plat::readWholeFile(*filePath_);
        if (!text) return;
        std::vector<std::uint8_t> bytes(text->begin(), text->end());
        // The very bytes that are opened are checked, so nothing can change
        // the file between the check and the use.
        if (storedMd5_) {
            // The digest is taken before load() transforms the bytes, so the record must hold the
            // MD5 of the scrambled file, not of the ZIP inside it.
            if (const std::string md5 = md5OfBytes(bytes); md5 != *storedMd5_) {
                refuse("its MD5 is " + md5 + ", its record says " + *storedMd5_);
                return;
            }
        }
        load(std::move(bytes));
    });
}

void PackageData::load(std::vector<std::uint8_t> bytes) {
    // Checked here as well because bytes given in memory have met no size check yet, and a file
    // may have grown between the size query and the read.
    if (bytes.size() > limits_.maxPackageBytes) {
        refuse("it has " + std::to_string(bytes.size()) + " bytes, more than " +
               std::to_string(limits_.maxPackageBytes));
        return;
    }
    // Has to come before the entry checks, which read the ZIP structure. An empty function leaves
    // the bytes as they are.
    if (decryptionFun_) decryptionFun_(bytes);
    if (const auto why = overLimitsUnopened(bytes, limits_)) {
        refuse(*why);
        return;
    }
    std::shared_ptr<const plat::ZipArchive> archive = plat::ZipArchive::open(std::move(bytes));
    if (!archive) return;
    if (const auto why = overLimits(*archive, limits_)) {
        refuse(*why);
        return;
    }
    // The later of two entries with one lower-cased name wins.
    for (const auto& entry : archive->entries()) nameEntries_.insert_or_assign(lowerCasedName(entry.name), entry);
    // Set only after the checks have passed, together with the index, so an entry found in
    // nameEntries_ has an archive to be read from.
    archive_ = std::move(archive);
}

// Only logs; the caller must return afterwards for the package to stay empty.
void PackageData::refuse(const std::string& why) const {
    const std::string name = filePath_ ? filePath_->string() : std::string("in memory");
    PLIMO_LOG_ERROR(kPackageDataLogModule, "error:offline package %s refused: %s", name.c_str(), why.c_str());
}

bool PackageData::findRead(std::string_view name) {
    lazyLoad();
    return nameEntries_.find(lowerCasedName(name)) != nameEntries_.end();
}

std::optional<PackageRead> PackageData::read(std::string_view name) {
    lazyLoad();
    const auto it = nameEntries_.find(lowerCasedName(name));
    if (it == nameEntries_.end()) return std::nullopt;
    // The result shares ownership of the archive and has its own entry, so it stays readable after
    // the package itself is gone.
    return PackageRead(archive_, it->second, std::string(name));
}
