#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which pages may reach the native bridge. Page commands delete and play
// files, so only our own pages get it: those served from the offline
// package ("adzip") and https pages on a host of the trusted page domains.
//
// Thread contract: main thread only.

/// The service's page domain, the default list.
inline constexpr const char* kServicePageDomain = "y.plimo.com";
/// The service's mobile web site, which holds the agreement pages that the
/// About window opens in the browser; the site serves them over plain http.
inline constexpr const char* kServiceMobileWebAddress = "http://m.plimo.com";

/// The domains whose https pages are trusted; a domain covers its own host
/// and every host below it.
const std::vector<std::string>& trustedPageDomains();
/// Replaces the list (tests point it at their loopback servers).
void setTrustedPageDomains(std::vector<std::string> domains);

/// Whether a page at `url` may use the bridge.
bool isTrustedPageUrl(std::string_view url);
