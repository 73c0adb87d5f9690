#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace plat {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

/// A URL parsed by libcurl, freed with it.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

/// One part of a parsed URL; nothing when the URL lacks it.
inline std::optional<std::string> curlUrlPart(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return std::nullopt;
    const std::unique_ptr<char, decltype(&curl_free)> owned(raw, &curl_free);
    return std::string(raw);
}

}  // namespace plat
