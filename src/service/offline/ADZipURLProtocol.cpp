/*
 * Answers page requests with files from the offline package. The URL is reduced to a file name, a
 * package is looked up for it, and the file is read under that name or else as a folder's index
 * page. startLoading turns the outcome into a response or an error.
 */
#include "service/offline/ADZipURLProtocol.h"

#include "platform/app/ClassRegistry.h"
#include "platform/net/UrlParse.h"
#include "platform/system/SystemLog.h"
#include "service/offline/PageMimeType.h"

namespace {

constexpr std::int64_t kNoSuchFileCode = 4;

// A file of a folder is served as the folder's index page.
std::string appendingIndexHtml(const std::string& name) {
    // An empty name means the package's root; "news" and "news/" both become "news/index.html".
    if (name.empty()) return "index.html";
    return name.back() == '/' ? name + "index.html" : name + "/index.html";
}

}  // namespace

void ADZipURLProtocol::registerBuilder() {
    plat::ClassRegistry<plat::UrlProtocolClass>::shared().registerClass<ADZipURLProtocol>(kClassName);
}

bool ADZipURLProtocol::canInitWithRequest(const std::string& url) const {
    const auto colon = url.find(':');
    // The text before the first colon must match exactly, including case; a URL without a colon is
    // turned down.
    return colon != std::string::npos && std::string_view(url).substr(0, colon) == protocolName();
}

std::string ADZipURLProtocol::fileNameOfURL(const std::string& url) {
    std::string path = plat::urlPath(url).value_or("");
    if (path.starts_with('/')) path.erase(0, 1);
    return path;
}

std::optional<PackageRead> ADZipURLProtocol::initWithRequest(const std::string& url) const {
    const std::string name = fileNameOfURL(url);
    auto found = packages_.findDataNameInAllPackages(name);
    if (!found) {
        plat::systemLog("Could not find a zipfile named \"" + name + "\" ");
        return std::nullopt;
    }
    // The first file served decides the package for the rest of the run.
    if (auto inUse = packages_.useVersionIfNoneInUse(found->version())) found = std::move(inUse);
    // Reads only after the choice above, since `found` may by now be a different package from the
    // one looked up.
    if (auto read = found->read(name)) return read;
    plat::systemLog("Could not find a file named \"" + name + "\" in archive, trying to append index.html");
    const std::string index = appendingIndexHtml(name);
    if (auto read = found->read(index)) return read;
    plat::systemLog("Could not find a file named \"" + index + "\" in archive");
    return std::nullopt;
}

void ADZipURLProtocol::startLoading(const std::string& url, plat::SchemeAnswer answer) const {
    const auto read = initWithRequest(url);
    if (!read) {
        answer(plat::Error("NSCocoaErrorDomain", kNoSuchFileCode,
                           plat::Value{{plat::Error::kLocalizedDescriptionKey, "The file doesn't exist."}}));
        return;
    }
    auto bytes = read->readData();
    // The type follows the entry's name and not the URL, so a folder address answered by its index
    // page is typed by that page's extension.
    answer(plat::SchemeResponse{bytes ? std::move(*bytes) : std::vector<std::uint8_t>{},
                                pageMimeType(read->entry().name)});
}
