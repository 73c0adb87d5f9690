/*
 * Rewrites an RTMP url for a redirect and shortens one for the log, by cutting at fixed characters
 * rather than parsing the whole url.
 */
#include "engine/media/source/rtmp/RtmpUrl.h"

#include <algorithm>

namespace PlimoPlayer {

namespace {
bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}
}  // namespace

std::optional<std::string> redirectedRtmpUrl(std::string_view url, std::string_view host, int port) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    if (host.empty() || host.size() > kMaxRedirectHostLength || !std::all_of(host.begin(), host.end(), isHostCharacter))
        return std::nullopt;
    const std::size_t authority = scheme + 3;
    // Without a '/' after the authority, all that follows "://" is replaced, options included.
    const std::size_t path = url.find('/', authority);
    std::string rebuilt(url.substr(0, authority));
    rebuilt.append(host).append(":").append(std::to_string(port));
    if (path != std::string_view::npos) rebuilt.append(url.substr(path));
    if (rebuilt.size() > kMaxRtmpUrlLength) return std::nullopt;
    return rebuilt;
}

// With neither '?' nor a space the search gives npos, and substr keeps the whole url.
std::string rtmpUrlForLog(std::string_view url) { return std::string(url.substr(0, url.find_first_of("? "))); }

}  // namespace PlimoPlayer
