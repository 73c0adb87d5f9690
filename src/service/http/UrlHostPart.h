#pragma once

#include "platform/net/UrlRequest.h"

#include <optional>
#include <string>
#include <string_view>

/// The host part of an absolute http or https URL: "scheme://[user@]host[:port]".
struct UrlHostPart {
    std::string scheme;  // lower case
    std::string host;    // without brackets around an IPv6 address
    /// The port as written, or 80 / 443 by scheme.
    int port = 0;
    /// Where the host starts in the URL text.
    std::size_t hostBegin = 0;

    /// Nothing for other URLs (another scheme, a relative URL, no host).
    static std::optional<UrlHostPart> find(std::string_view url);
};

/// Puts `newHost` in place of the URL's host, keeping the scheme, the port
/// (when one is written), the path, the query and the fragment. Other URLs
/// stay as they are.
void replaceHost(plat::UrlRequest& request, std::string_view newHost);
