/*
 * Checks http settings for control characters and copies the non-empty ones into an option
 * dictionary.
 */
#include "engine/media/extractor/HttpOptions.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <algorithm>

namespace PlimoPlayer {

namespace {
bool isPlainText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 is accepted; without the unsigned cast they could
        // compare as negative and fail.
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}
}  // namespace

bool HttpOptions::isValid() const { return isPlainText(header) && isPlainText(proxy); }

void HttpOptions::addTo(AVDictionary** options) const {
    if (!header.empty()) av_dict_set(options, "headers", (header + "\r\n").c_str(), 0);
    if (!proxy.empty()) av_dict_set(options, "http_proxy", proxy.c_str(), 0);
}

}  // namespace PlimoPlayer
