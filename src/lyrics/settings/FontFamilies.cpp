/*
 * Holds the fixed list of font families on offer, filters it by what the system can load, and
 * shortens the names for display.
 */
#include "lyrics/settings/FontFamilies.h"

#include "platform/graphics/Font.h"

namespace {

/// The size the list checks a family at.
constexpr double kProbeSize = 22;
constexpr std::string_view kSimplifiedSuffix = "-简";

}  // namespace

const std::vector<std::string>& offeredFontFamilies() {
    static const std::vector<std::string> families{
        "手扎体-简", "苹方-简",   "圆体-简", "兰亭黑-简",        "报隶-简",
        "行楷-简",   "娃娃体-简", "雅痞-简", "Noto Sans CJK SC", "Noto Serif CJK SC",
    };
    return families;
}

std::vector<std::string> installedOfferedFontFamilies() {
    std::vector<std::string> installed;
    for (const auto& family : offeredFontFamilies()) {
        // Families are tested in list order, so the result keeps that order and is empty if none
        // is installed.
        if (plat::Font::named(family, kProbeSize)) installed.push_back(family);
    }
    return installed;
}

std::string displayNameOfFamily(std::string_view family) {
    std::string shown(family);
    // The search resumes at the cut itself, as the text behind it has moved there; "苹方-简" becomes
    // "苹方".
    for (auto at = shown.find(kSimplifiedSuffix); at != std::string::npos; at = shown.find(kSimplifiedSuffix, at)) {
        shown.erase(at, kSimplifiedSuffix.size());
    }
    return shown;
}
