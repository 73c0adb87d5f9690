#include "engine/media/extractor/HttpOptions.h"

#include <algorithm>

namespace PlimoPlayer {

namespace {
bool isPlainText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}
}  // namespace

bool HttpOptions::isValid() const { return isPlainText(header) && isPlainText(proxy); }

}  // namespace PlimoPlayer
