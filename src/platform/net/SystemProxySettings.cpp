/*
 * Reads the proxy variable from the environment and lets libcurl split it into host and port; a
 * value that fails on the way yields the disabled defaults.
 */
#include "platform/net/SystemProxySettings.h"

#include "platform/net/CurlUrl.h"

#include <cstdlib>

namespace plat {

SystemProxySettings SystemProxySettings::current() {
    const char* value = std::getenv("http_proxy");
    // A lower-case variable that is set but empty also falls through to the upper-case one.
    if (!value || !*value) value = std::getenv("HTTP_PROXY");
    return fromProxyVariable(value ? value : "");
}

SystemProxySettings SystemProxySettings::fromProxyVariable(std::string_view value) {
    SystemProxySettings settings;
    if (value.empty()) return settings;
    const CurlUrl url(curl_url());
    if (!url) return settings;
    const std::string text(value);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        return settings;
    auto host = curlUrlPart(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) return settings;
    settings.httpEnabled = true;
    settings.httpHost = std::move(*host);
    if (const auto port = curlUrlPart(url.get(), CURLUPART_PORT)) {
        const long number = std::strtol(port->c_str(), nullptr, 10);
        if (number > 0 && number <= 0xFFFF) settings.httpPort = static_cast<std::uint16_t>(number);
    }
    return settings;
}

}  // namespace plat
