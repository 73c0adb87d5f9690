// A test video's address is a developer's setting, taken as it stands. Any
// address gives a proxy path under "/mv/" without a query and a cache file
// name that cannot leave its folder or stand for a side file.
#include "engine/mvproxy/RemoteAddress.h"

#include <cstdint>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool IsPlainCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string address(reinterpret_cast<const char*>(data), size);
    const std::string path = RemoteProxyPath(address);
    Require(path.starts_with("/mv/") && path.find('?') == std::string::npos);
    const std::string name = FileNameFromUrl(address);
    Require(!name.empty() && name.size() <= 128 && name.front() != '.');
    for (const char c : name) Require(IsPlainCharacter(c));
    Require(!name.ends_with(".info") && !name.ends_with(".tmp"));
    return 0;
}
