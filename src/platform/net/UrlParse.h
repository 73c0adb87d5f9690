#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

/// Whether the text is a whole URL with a scheme, as libcurl's URL parser
/// reads it: no blanks, no bad escapes, a host where the scheme wants one.
/// Safe from any thread.
bool isURL(std::string_view text);

/// The local path that a "file://" URL names, percent escapes decoded;
/// nothing for any other text or a path with an escaped NUL.
std::optional<std::string> fileURLPath(std::string_view text);

/// The scheme and host of a whole URL, both in lower case; the host is empty for a URL without one. Nothing for a text that
/// is no URL.
struct UrlOrigin {
    std::string scheme;
    std::string host;
};
std::optional<UrlOrigin> urlOrigin(std::string_view text);

/// The path of a whole URL of any scheme, percent escapes decoded, without
/// host, query or fragment; "/" when the URL names none. Nothing for a text
/// that is no URL or a path with an escaped NUL.
std::optional<std::string> urlPath(std::string_view text);

}  // namespace plat
