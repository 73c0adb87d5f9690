#include "platform/net/SystemProxySettings.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace plat {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using Text = std::unique_ptr<char, TextDeleter>;

Text part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK) return Text{};
    return Text{text};
}

}  // namespace

SystemProxySettings SystemProxySettings::current() {
    const char* value = std::getenv("http_proxy");
    if (!value || !*value) value = std::getenv("HTTP_PROXY");
    return fromProxyVariable(value ? value : "");
}

SystemProxySettings SystemProxySettings::fromProxyVariable(std::string_view value) {
    SystemProxySettings settings;
    if (value.empty()) return settings;
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return settings;
    const std::string text(value);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        return settings;
    const Text host = part(url.get(), CURLUPART_HOST);
    if (!host || !*host) return settings;
    settings.httpEnabled = true;
    settings.httpHost = host.get();
    if (const Text port = part(url.get(), CURLUPART_PORT)) {
        const long number = std::strtol(port.get(), nullptr, 10);
        if (number > 0 && number <= 0xFFFF) settings.httpPort = static_cast<std::uint16_t>(number);
    }
    return settings;
}

}  // namespace plat
