/*
 * Answers questions about a text by having libcurl parse it and then reading single parts from the
 * handle. The public functions share one parsing step, so they agree on which texts are URLs.
 */
#include "platform/net/UrlParse.h"

#include "platform/net/CurlUrl.h"

#include <algorithm>
#include <cctype>

namespace plat {
namespace {

// libcurl reads C strings: a text with a NUL inside is no URL.
CurlUrl parsed(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return nullptr;
    CurlUrl url(curl_url());
    if (!url) return nullptr;
    const std::string copy(text);
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return nullptr;
    return url;
}

}  // namespace

bool isURL(std::string_view text) { return parsed(text) != nullptr; }

std::optional<std::string> fileURLPath(std::string_view text) {
    const auto url = parsed(text);
    if (!url) return std::nullopt;
    const auto scheme = curlUrlPart(url.get(), CURLUPART_SCHEME, 0);
    if (!scheme || *scheme != "file") return std::nullopt;
    // Decoding refuses "%00", so the path never carries a NUL.
    return curlUrlPart(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
}

std::optional<UrlOrigin> urlOrigin(std::string_view text) {
    const auto url = parsed(text);
    if (!url) return std::nullopt;
    auto scheme = curlUrlPart(url.get(), CURLUPART_SCHEME, 0);
    if (!scheme) return std::nullopt;
    UrlOrigin origin{std::move(*scheme), curlUrlPart(url.get(), CURLUPART_HOST, 0).value_or("")};
    for (auto* text : {&origin.scheme, &origin.host}) {
        std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) { return std::tolower(c); });
    }
    return origin;
}

std::optional<std::string> urlPath(std::string_view text) {
    const auto url = parsed(text);
    if (!url) return std::nullopt;
    return curlUrlPart(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
}

}  // namespace plat
