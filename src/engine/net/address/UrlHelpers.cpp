/*
 * Cuts URLs and host texts into parts by searching for their separators. Both URL functions take
 * the authority between the scheme and the next slash, drop user information, then split at the
 * first colon. The ack text is read by two nested splitters, the outer one yielding keys with
 * lists and the inner one addresses with ports.
 */
#include "engine/net/address/UrlHelpers.h"

#include "engine/net/common/ScanInt.h"
#include "engine/net/common/SplitKeyValues.h"
#include "engine/net/common/StringFormat.h"
#include "engine/net/common/ToLower.h"

namespace common {

namespace {

constexpr std::size_t kShortestUrl = 8;
constexpr std::int32_t kDefaultPort = 80;

std::string WithoutUserInfo(const std::string& authority) {
    const std::size_t at = authority.find('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}

}  // namespace

bool GetUrlHost(const std::string& url, std::string& host) {
    host.clear();
    static const std::string kScheme = "http://";
    if (url.size() < kShortestUrl || url.compare(0, kScheme.size(), kScheme) != 0) return false;
    const std::size_t slash = url.find('/', kScheme.size());
    // Without a slash, the count computed from `npos` is still huge and `substr` stops at the end
    // of the text.
    const std::string authority = WithoutUserInfo(url.substr(kScheme.size(), slash - kScheme.size()));
    host = authority.substr(0, authority.find(':'));
    return !host.empty();
}

bool ParseUrl(const std::string& url, std::string* scheme, std::string* host, std::int32_t* port, std::string* path,
              std::string* authority) {
    if (url.size() < kShortestUrl) return false;
    // The lower-case copy serves only to match the scheme; the other parts are cut from `url` and
    // keep their case.
    const std::string lower = ToLower(url);
    std::string matched;
    for (const char* candidate : {"http://", "https://"}) {
        if (lower.starts_with(candidate)) {
            matched = candidate;
            break;
        }
    }
    if (matched.empty()) return false;
    // Outs are written from here on, so a URL that is too short or has another scheme leaves them
    // untouched.
    if (scheme) *scheme = matched;
    if (port) *port = 0;
    if (host) host->clear();
    if (path) path->clear();

    const std::size_t slash = url.find('/', matched.size());
    if (path) *path = slash == std::string::npos ? "/" : url.substr(slash);
    const std::string bare = WithoutUserInfo(url.substr(matched.size(), slash - matched.size()));
    if (authority) *authority = bare;

    std::string foundHost;
    const std::size_t colon = bare.find(':');
    if (colon != std::string::npos) {
        std::int32_t number = 0;
        // A port text that fails the scan or is not positive leaves the 0 set above.
        if (port && ScanInt(std::string_view(bare).substr(colon + 1), number) && number > 0) *port = number;
        foundHost = bare.substr(0, colon);
    } else {
        foundHost = bare;
        if (port) *port = kDefaultPort;
    }
    const bool found = !foundHost.empty();
    if (host) *host = std::move(foundHost);
    return found;
}

bool SplitHostPort(const std::string& text, std::string* host, std::int32_t* port) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        if (host) *host = text;
        return true;
    }
    std::int32_t number = 0;
    // The number is checked before either out is written, so a failure changes nothing.
    if (!ScanInt(std::string_view(text).substr(colon + 1), number) || number <= 0) return false;
    if (host) *host = text.substr(0, colon);
    if (port) *port = number;
    return true;
}

std::map<std::string, std::vector<std::string>> ParseAckDns(const std::string& text) {
    std::map<std::string, std::vector<std::string>> result;
    SplitKeyValues(text, [&](std::string_view key, std::string_view list) {
        std::vector<std::string> items;
        SplitKeyNumbers(list, [&](std::string_view address, std::int32_t port) {
            items.push_back(StringFormat("%s:%d", std::string(address).c_str(), port));
        });
        // A later list for the same key replaces the earlier one, but a list that gave no items
        // does not erase it.
        if (!items.empty()) result[std::string(key)] = std::move(items);
    });
    return result;
}

}  // namespace common
