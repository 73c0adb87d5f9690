/*
 * Reads the page's two stored modes from the hub and turns each number into its enum.
 */
#include "views/portrait/background/PortraitBackgroundType.h"

#include "foundation/hub/AppNotifyCenter.h"

#include <string>

namespace {

constexpr const char* kSection = "PortraitView";
// Shared by both settings: 1 maps to album and to centred, so a value that is not a number gives
// either reader its default.
constexpr std::int64_t kDefaultMode = 1;

std::int64_t stored(const AppNotifyCenter& hub, const char* key) {
    const plat::Value value = hub.dataForSection(kSection, std::string(key));
    return value.isNumber() ? value.toInt() : kDefaultMode;
}

}  // namespace

PortraitBackground portraitBackgroundType(const AppNotifyCenter& hub) {
    return portraitBackgroundOf(stored(hub, "PortraitBackgroundType"));
}

PortraitLyricLayout portraitLyricType(const AppNotifyCenter& hub) {
    return portraitLyricLayoutOf(stored(hub, "PortraitLyricType"));
}
