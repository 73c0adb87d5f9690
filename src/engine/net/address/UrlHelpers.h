#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace common {

// Splitting the HTTP URLs and host texts that the network code passes around.

/// The host of an "http://" URL (exact case), without user information and
/// port. `host` is cleared first; true when a host was found.
bool GetUrlHost(const std::string& url, std::string& host);

/// Splits an "http://" or "https://" URL, the scheme in any case. The scheme
/// comes out lower-case; the port is the URL's, 80 without one (for both
/// schemes), 0 when its text is no positive number; the path is "/" when the
/// URL has none. True when a host was found. Every out may be null.
bool ParseUrl(const std::string& url, std::string* scheme, std::string* host, std::int32_t* port, std::string* path,
              std::string* authority);

/// "host:port". Without ":" the host is the whole text and the port is left
/// alone. False, and nothing written, when a port is given and is no positive
/// number. Outs may be null.
bool SplitHostPort(const std::string& text, std::string* host, std::int32_t* port);

/// Reads "key:addr:port,addr:port|addr:port,...": the key maps to the
/// "addr:port" texts of the last list that gave any. Items with port 0 or no
/// address are left out; a text without ":" gives an empty map.
std::map<std::string, std::vector<std::string>> ParseAckDns(const std::string& text);

}  // namespace common
