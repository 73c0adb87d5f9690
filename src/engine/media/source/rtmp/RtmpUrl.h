#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace PlimoPlayer {

/// The longest url librtmp is handed (its parse buffer holds 1024 bytes).
constexpr std::size_t kMaxRtmpUrlLength = 1023;
/// The longest host a redirect may name.
constexpr std::size_t kMaxRedirectHostLength = 255;

/// `url` with `host` and `port` in place of its authority:
/// "rtmp://A/live/x" with "H" and 1936 gives "rtmp://H:1936/live/x"; the
/// old path (and librtmp's options after it) is kept. Nothing when the url
/// has no "://", when the host is empty, longer than 255 bytes or holds
/// anything but letters, digits, '.', '-' and '_' (a peer's host must not
/// add a path, a query or librtmp options of its own), or when the result
/// would be longer than 1023 bytes.
std::optional<std::string> redirectedRtmpUrl(std::string_view url, std::string_view host, int port);

/// `url` as it may be logged: without its query and librtmp's options,
/// which can carry tokens.
std::string rtmpUrlForLog(std::string_view url);

}  // namespace PlimoPlayer
