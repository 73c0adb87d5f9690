#include "views/portrait/background/PortraitBackgroundType.h"

#include "foundation/hub/AppNotifyCenter.h"

#include <string>

namespace {

constexpr const char* kSection = "PortraitView";
constexpr std::int64_t kDefaultMode = 1;

std::int64_t stored(const char* key) {
    const plat::Value value = AppNotifyCenter::shared().dataForSection(kSection, std::string(key));
    return value.isNumber() ? value.toInt() : kDefaultMode;
}

}  // namespace

PortraitBackground portraitBackgroundType() { return portraitBackgroundOf(stored("PortraitBackgroundType")); }

PortraitLyricLayout portraitLyricType() { return portraitLyricLayoutOf(stored("PortraitLyricType")); }
