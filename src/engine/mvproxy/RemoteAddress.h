#pragma once

#include <string>

// Local names for a remote video address: the proxy path that serves it and
// the cache file that holds it. The address is outside input (a developer's
// setting), so both are made safe whatever it holds.

/// The host of "scheme://host/rest" (one more "/" after "://" is skipped, as
/// in "http:///host/a") and the rest from the "/" after it ("/" when there
/// is none).
void SplitUrl(const std::string& address, std::string& host, std::string& rest);
/// Every "@" and ":" becomes "...", so user, password and port stay one
/// path segment.
std::string SanitizeHost(const std::string& host);
/// "/mv/" + sanitised host + rest, cut at the first "?": the proxy looks
/// request targets up without their query.
std::string RemoteProxyPath(const std::string& address);
/// The cache file name: the address's last segment without its query when
/// that is a plain name with a "." (only [A-Za-z0-9._-], not beginning with
/// ".", at most 128 bytes, not ending in ".info" or ".tmp"); else the hex text
/// of the whole address, or its MD5 in hex when that is longer than 128 or
/// empty.
std::string FileNameFromUrl(const std::string& address);
