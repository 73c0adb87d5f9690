// URLs come from pages (their AJAX requests) and from server replies. Any
// text either has no host part, or has one that replaceHost swaps while the
// rest of the URL stays, with the port kept.
#include "service/http/UrlHostPart.h"

#include <cstdint>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::UrlRequest request;
    request.url.assign(reinterpret_cast<const char*>(data), size);
    const std::string original = request.url;
    const auto part = UrlHostPart::find(original);
    replaceHost(request, "new.example.test");
    if (!part) {
        Require(request.url == original);
        return 0;
    }
    Require(request.url.compare(0, part->hostBegin, original, 0, part->hostBegin) == 0);
    const auto replaced = UrlHostPart::find(request.url);
    Require(replaced && replaced->host == "new.example.test" && replaced->port == part->port);
    return 0;
}
