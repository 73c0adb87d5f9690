// An "adzip" request against a package from outside: the input is a URL path,
// a newline, then the package's stored bytes. The package is descrambled,
// opened and indexed, every entry is read, and the path is resolved as the
// scheme handler resolves it, index fallback included.
#include "service/offline/ADZipURLProtocol.h"
#include "service/offline/PackageData.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view path = input.substr(0, newline);
    const std::string_view stored = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    const auto package = PackageData::createWithData({stored.begin(), stored.end()}, descramblePackage);
    const std::string name = ADZipURLProtocol::fileNameOfURL("adzip://fuzz.host/" + std::string(path));
    for (const auto& candidate : {name, name + "/index.html"}) {
        if (const auto read = package->read(candidate)) (void)read->readData();
    }
    return 0;
}
