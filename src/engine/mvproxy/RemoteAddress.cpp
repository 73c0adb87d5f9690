/*
 * Turns a video address into two local names by plain string work, with no state kept between
 * calls. The proxy path is built by splitting off the host, rewriting it and cutting the query.
 * The cache name is found separately, from the last segment or, failing that, from an encoding of
 * the whole address.
 */
#include "engine/mvproxy/RemoteAddress.h"

#include "engine/net/common/Hex.h"
#include "foundation/crypto/Md5.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::size_t kMaxFileName = 128;

bool IsPlainCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// A name that cannot leave the folder (".."), hide itself, or stand for a
// side file of another cache file.
bool IsPlainName(std::string_view name) {
    // The empty test must come first, as front() on an empty view is undefined.
    return !name.empty() && name.size() <= kMaxFileName && name.front() != '.' &&
           std::ranges::all_of(name, IsPlainCharacter) && !name.ends_with(".info") && !name.ends_with(".tmp");
}

}  // namespace

void SplitUrl(const std::string& address, std::string& host, std::string& rest) {
    const std::size_t scheme = address.find("://");
    std::size_t begin = scheme == std::string::npos ? 0 : scheme + 3;
    // Also drops the leading slash of an address without a scheme: "/host/a" gives "host" and
    // "/a".
    if (begin < address.size() && address[begin] == '/') ++begin;
    const std::size_t slash = address.find('/', begin);
    host = address.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
    rest = slash == std::string::npos ? "/" : address.substr(slash);
}

std::string SanitizeHost(const std::string& host) {
    std::string safe;
    safe.reserve(host.size());
    for (const char c : host) {
        if (c == '@' || c == ':') {
            safe += "...";
        } else {
            safe += c;
        }
    }
    return safe;
}

std::string RemoteProxyPath(const std::string& address) {
    std::string host;
    std::string rest;
    SplitUrl(address, host, rest);
    std::string path = "/mv/" + SanitizeHost(host) + rest;
    path.resize(std::min(path.size(), path.find('?')));
    return path;
}

std::string FileNameFromUrl(const std::string& address) {
    const std::size_t slash = address.rfind('/');
    std::string_view name(address);
    if (slash != std::string::npos) name.remove_prefix(slash + 1);
    name = name.substr(0, name.find('?'));
    if (name.find('.') != std::string_view::npos && IsPlainName(name)) return std::string(name);
    // Encodes the query too, so addresses that differ only there get different names here, while
    // "a.mp4?t=1" and "a.mp4?t=2" both return "a.mp4" above.
    std::string hex = HexEncode(address);
    // An empty address would name the folder itself.
    if (hex.empty() || hex.size() > kMaxFileName) {
        hex = md5OfBytes({reinterpret_cast<const std::uint8_t*>(address.data()), address.size()});
    }
    return hex;
}
