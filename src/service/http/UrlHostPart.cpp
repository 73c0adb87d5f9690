/*
 * Finds the host in an http or https URL and swaps it in place, leaving the rest of the text as it
 * was. find returns the parts together with the host's offset; replaceHost uses that offset and
 * the host's length to cut exactly the old host. A URL that find refuses is left untouched.
 */
#include "service/http/UrlHostPart.h"

#include <algorithm>
#include <cctype>
#include <charconv>

std::optional<UrlHostPart> UrlHostPart::find(std::string_view url) {
    // Plain parsing rather than a static pattern: requests on pool threads
    // may still run while the program's statics are destroyed at exit.
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    UrlHostPart part;
    part.scheme = std::string(url.substr(0, separator));
    for (char& c : part.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (part.scheme != "http" && part.scheme != "https") return std::nullopt;
    const std::size_t authorityBegin = separator + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityBegin), url.size());
    if (authorityEnd == authorityBegin) return std::nullopt;
    const std::string_view authority = url.substr(authorityBegin, authorityEnd - authorityBegin);

    // The last "@" counts, so user text that itself holds an "@" is not taken for the host.
    const std::size_t at = authority.rfind('@');
    const std::size_t hostOffset = at == std::string_view::npos ? 0 : at + 1;
    std::string_view hostAndPort = authority.substr(hostOffset);
    std::string_view portText;
    if (hostAndPort.starts_with('[')) {
        const std::size_t close = hostAndPort.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        part.host = std::string(hostAndPort.substr(1, close - 1));
        const std::string_view afterHost = hostAndPort.substr(close + 1);
        if (!afterHost.empty() && !afterHost.starts_with(':')) return std::nullopt;
        // Skips the colon; the min keeps the start within an empty rest, where substr(1) would
        // throw.
        portText = afterHost.substr(std::min<std::size_t>(1, afterHost.size()));
    } else {
        const std::size_t colon = hostAndPort.rfind(':');
        part.host = std::string(hostAndPort.substr(0, colon));
        if (colon != std::string_view::npos) portText = hostAndPort.substr(colon + 1);
    }
    if (part.host.empty()) return std::nullopt;
    part.port = part.scheme == "https" ? 443 : 80;
    // A bare colon, as in "host:", leaves this empty and keeps the scheme's port.
    if (!portText.empty()) {
        int port = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc() || end != portText.data() + portText.size() || port <= 0 || port > 65535) {
            return std::nullopt;
        }
        part.port = port;
    }
    part.hostBegin = authorityBegin + hostOffset;
    return part;
}

void replaceHost(plat::UrlRequest& request, std::string_view newHost) {
    const auto part = UrlHostPart::find(request.url);
    if (!part) return;
    // A colon in a host means a bare IPv6 address, which needs brackets to be told from a port.
    const std::string host = newHost.find(':') != std::string_view::npos && !newHost.starts_with('[')
                                 ? "[" + std::string(newHost) + "]"
                                 : std::string(newHost);
    // The old host ends where its port (":" after it) or the host part ends.
    const std::string_view old(request.url);
    // find drops the brackets from the host, so "[::1]" counts 3 + 2 = 5 characters here.
    const std::size_t oldHostLength =
        old.substr(part->hostBegin).starts_with('[') ? part->host.size() + 2 : part->host.size();
    request.url.replace(part->hostBegin, oldHostLength, host);
}
