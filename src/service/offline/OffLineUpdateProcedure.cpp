/*
 * Finds out whether the package on disk is the one the service names and fetches it if not. run()
 * sends the check, and handleCheckReply compares the reply with the disk, then either reports the
 * package as current or starts downloadPackage. A finished download must pass the status, MD5 and
 * limit tests, in that order, before storePackage touches the folder. Each stage starts from the
 * completion of the one before, so run() returns before the outcome is known.
 */
#include "service/offline/OffLineUpdateProcedure.h"

#include "foundation/LogHelper.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/crypto/Md5.h"
#include "platform/files/AtomicFile.h"
#include "platform/net/UrlError.h"
#include "platform/net/UrlSession.h"
#include "platform/value/Json.h"
#include "platform/value/PropertyList.h"
#include "platform/zip/ZipArchive.h"
#include "service/config/NetworkConfig.h"
#include "service/http/ZQHttpRequester.h"
#include "service/offline/OfflinePackages.h"
#include "service/offline/PackageStatusSink.h"
#include "service/offline/PackageTransform.h"

namespace {

constexpr const char* kOffLineUpdateProcedureLogModule = "download package";
constexpr const char* kPackageUrlKey = "NetworkOptionPackageUrl";
constexpr double kCheckTimeoutSeconds = 60;

bool isHttps(const std::string& url) { return url.starts_with("https://"); }

// `hash` and `bytes` stay empty when the hash is unknown or the file cannot be read; either gap
// makes handleCheckReply treat the package as not current.
struct PackageInUse {
    std::int64_t version = 0;
    std::optional<std::string> hash;
    std::optional<std::string> bytes;
};

// A file larger than any package may be is not read: it is not current.
std::optional<std::string> readPackageFile(const std::filesystem::path& file) {
    std::error_code error;
    // With an error_code the size query does not throw; a missing file sets `error` and counts as
    // having no bytes.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > PackageLimits{}.maxPackageBytes) return std::nullopt;
    return plat::readWholeFile(file);
}

// The package the next start will use: the downloaded one when its record
// counts and has a hash, else the shipped one.
PackageInUse packageInUseOnDisk() {
    const auto places = OfflinePackagePlaces::standard();
    // Has to agree with registerOfflinePackages, which also passes over a download without a hash;
    // otherwise the check would judge a package that is not the one served.
    if (const auto downloaded = downloadedPackage(places.mainPackageFolder); downloaded && downloaded->hash) {
        return {downloaded->version, downloaded->hash, readPackageFile(downloaded->file)};
    }
    return {DefaultConfig::defaultPackageVersion(), DefaultConfig::defaultPackagehash(),
            readPackageFile(places.shippedPackage)};
}

// Compares as doubles, so that 12.0 in the reply equals version 12 while 12.5 does not.
bool sameNumber(const plat::Value& number, std::int64_t version) {
    return number.isNumber() && number.toDouble() == static_cast<double>(version);
}

const std::shared_ptr<plat::UrlSession>& packageSession() {
    static const auto session = std::make_shared<plat::UrlSession>();
    return session;
}

// Why a downloaded body that opens as a package is over the limits.
std::optional<std::string> refusalOf(const plat::Bytes& body, const PackageLimits& limits) {
    // Descrambling changes the bytes in place, so it works on a copy. The body itself is stored as
    // received, because its MD5 covers that form and registerOfflinePackages has the file
    // descrambled on loading.
    std::vector<std::uint8_t> bytes(body.begin(), body.end());
    descramblePackage(bytes);
    // This test needs no opened archive, so a body that fails it never reaches ZipArchive::open.
    if (auto why = overLimitsUnopened(bytes, limits)) return why;
    const auto archive = plat::ZipArchive::open(std::move(bytes));
    return archive ? overLimits(*archive, limits) : std::nullopt;
}

void storePackage(const std::string& body, const std::string& hash, std::int64_t version) {
    const auto folder = OfflinePackagePlaces::standard().mainPackageFolder;
    // Only one downloaded copy is kept.
    std::error_code error;
    // A folder that does not exist yet is not an error here. A failed removal is logged, and
    // storing goes on.
    std::filesystem::remove_all(folder, error);
    if (error) PLIMO_LOG_ERROR(kOffLineUpdateProcedureLogModule, "error:%s", error.message().c_str());
    // The package is written first and its record last. downloadedPackage counts a file only
    // through the record, so a stop between the two leaves a file that is ignored and the shipped
    // package in use.
    if (!plat::writeFileAtomically(folder / std::to_string(version), body)) {
        PLIMO_LOG_ERROR(kOffLineUpdateProcedureLogModule, "error:package %lld not written",
                        static_cast<long long>(version));
        return;
    }
    // downloadedPackage reads these same two keys back and derives the file's name from "version",
    // so the keys and the file name must change together.
    const auto record =
        plat::plist::serialize(plat::Value{{"version", version}, {"hash", hash}}, plat::plist::Format::Xml);
    if (!record || !plat::writeFileAtomically(folder / kPackageRecordName, *record)) {
        PLIMO_LOG_ERROR(kOffLineUpdateProcedureLogModule, "error:record of package %lld not written",
                        static_cast<long long>(version));
    }
}

}  // namespace

void OffLineUpdateProcedure::run() {
    const auto url = NetworkConfig::shared().urlByKey(kPackageUrlKey);
    // Without a configured address there is simply no package to check.
    if (!url || url->empty()) {
        PLIMO_LOG_INFO(kOffLineUpdateProcedureLogModule, "no package address configured; no check");
        return;
    }
    if (!isHttps(*url)) {
        PLIMO_LOG_ERROR(kOffLineUpdateProcedureLogModule, "error:package check needs an https address, has \"%s\"",
                        url->c_str());
        return;
    }
    plat::UrlRequest request;
    request.url = *url;
    request.timeoutInterval = kCheckTimeoutSeconds;
    ZQHttpRequester::shared().request(request, [](const plat::Bytes& data, const std::optional<plat::UrlResponse>&,
                                                  const std::optional<plat::Error>& error, bool) {
        // Returning false rejects the answer, which lets the exchange go on to the host's next
        // way. Errors, empty bodies and anything but a JSON dictionary are rejected.
        if (error || data.empty()) return false;
        const auto reply = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        if (!reply || !reply->isDictionary()) return false;
        handleCheckReply(*reply);
        return true;
    });
}

void OffLineUpdateProcedure::handleCheckReply(const plat::Value& reply) {
    const plat::Value& verNo = reply["ver_no"];
    const PackageInUse inUse = packageInUseOnDisk();
    // The version alone is not enough: the file's bytes must also match the recorded hash. With
    // version 12 on disk, a reply of 12 and matching bytes reports -1, while a reply of 13, or of
    // 12 with a damaged file, goes on to the download.
    if (inUse.bytes && inUse.hash && sameNumber(verNo, inUse.version) &&
        md5OfBytes({reinterpret_cast<const std::uint8_t*>(inUse.bytes->data()), inUse.bytes->size()}) ==
            lowerCasedName(*inUse.hash)) {
        sendPackageStatus(-1, 0);
        return;
    }
    const plat::Value& url = reply["encryptver_url"];
    const plat::Value& hash = reply["encryptver_hash"];
    // The address, the hash and the version are all needed to fetch, verify and file the package,
    // so a reply that lacks one or gives it another type starts no download.
    if (!url.isString() || !hash.isString() || !verNo.isNumber()) return;
    downloadPackage(url.stringRef(), lowerCasedName(hash.stringRef()), verNo.toInt());
}

void OffLineUpdateProcedure::downloadPackage(const std::string& url, const std::string& hash, std::int64_t version,
                                             const PackageLimits& limits) {
    if (!isHttps(url)) {
        PLIMO_LOG_ERROR(kOffLineUpdateProcedureLogModule, "error:package address is not https: \"%s\"", url.c_str());
        return;
    }
    plat::UrlRequest request;
    request.url = url;
    // The body is held whole: one larger than a package may be is cut off.
    packageSession()->setMaxBodyBytes(static_cast<std::size_t>(limits.maxPackageBytes));
    // The first callback handles the finished transfer, the second its progress as a fraction: 250
    // of 1000 bytes sends status 1 with 0.25.
    packageSession()->dataTask(
        request,
        [hash, version, limits](const plat::Bytes& data, const std::optional<plat::UrlResponse>& response,
                                const std::optional<plat::Error>& error) {
            // Only adds a log line for this one cause; control then falls into the general failure
            // test below, which tells the page.
            if (error && error->code() == plat::kUrlErrorDataLengthExceedsMaximum) {
                PLIMO_LOG_ERROR(kOffLineUpdateProcedureLogModule, "error:package %lld refused: more than %llu bytes",
                                static_cast<long long>(version),
                                static_cast<unsigned long long>(limits.maxPackageBytes));
            }
            // Any status outside 200 to 299 is a failure, so the body of an error page is not
            // taken for a package.
            if (error || !response || response->statusCode < 200 || response->statusCode > 299) {
                sendPackageStatus(0, 0);
                return;
            }
            // Taken over the body as received, still scrambled. The comparison below is exact,
            // hence the need for a lower-case `hash`.
            const std::string computed = md5OfBytes(data);
            if (computed != hash) {
                PLIMO_LOG_ERROR(kOffLineUpdateProcedureLogModule, "error:package %lld has MD5 %s, not %s",
                                static_cast<long long>(version), computed.c_str(), hash.c_str());
                return;
            }
            // Has to come before storePackage, which clears the folder first; a refusal here
            // leaves the stored package as it was.
            if (const auto why = refusalOf(data, limits)) {
                PLIMO_LOG_ERROR(kOffLineUpdateProcedureLogModule, "error:package %lld refused: %s",
                                static_cast<long long>(version), why->c_str());
                sendPackageStatus(0, 0);
                return;
            }
            storePackage(std::string(data.begin(), data.end()), computed, version);
        },
        [](std::int64_t completed, std::int64_t expected) {
            // Without an announced length there is nothing to divide by.
            if (expected > 0) sendPackageStatus(1, static_cast<double>(completed) / static_cast<double>(expected));
        });
}
