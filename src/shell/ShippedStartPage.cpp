/*
 * Serves one bundled page at one exact address under a custom scheme and answers an error for
 * other URLs. The full address is built once at registration, and the handler compares each
 * request with its own copy of it.
 */
#include "shell/ShippedStartPage.h"

#include "foundation/LogHelper.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "shell/web/TrustedPages.h"

namespace {

constexpr const char* kModule = "ShippedStartPage";
constexpr const char* kScheme = "adzip";
/// What WebKit answers for a file that does not exist.
constexpr int kFileDoesNotExist = -1100;

/// The URL without its query and fragment.
std::string_view withoutQuery(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

std::string startPageAddress() { return std::string(kServicePageDomain) + "/index.html"; }

void registerShippedStartPage() {
    PLIMO_LOG_INFO(kModule, "offline packages absent: the shipped start page is served");
    const std::string startPage = std::string(kScheme) + "://" + startPageAddress();
    plat::UrlProtocolRegistry::shared().registerProtocol(
        kScheme, [startPage](const std::string& url, const plat::SchemeAnswer& answer) {
            const auto page = withoutQuery(url) == startPage ? plat::pathForResource("index", "html") : std::nullopt;
            const auto text = page ? plat::readWholeFile(*page) : std::nullopt;
            // A foreign address, a missing resource and an unreadable file end in the same error.
            if (!text) {
                answer(plat::Error("NSURLErrorDomain", kFileDoesNotExist));
                return;
            }
            answer(plat::SchemeResponse{{text->begin(), text->end()}, "text/html"});
        });
}
