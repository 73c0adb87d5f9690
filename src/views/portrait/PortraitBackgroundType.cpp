#include "views/portrait/PortraitBackgroundType.h"

#include "foundation/hub/AppNotifyCenter.h"

#include <string>

namespace {

constexpr const char* kSection = "PortraitView";

plat::Value stored(const char* key) { return AppNotifyCenter::shared().dataForSection(kSection, std::string(key)); }

}  // namespace

std::int64_t portraitBackgroundType() {
    const plat::Value value = stored("PortraitBackgroundType");
    return value.isNumber() ? value.toInt() : 1;
}

std::int64_t portraitLyricType() {
    const plat::Value value = stored("PortraitLyricType");
    // A damaged or hand-edited value would leave the page with no lyric layout.
    const std::int64_t mode = value.isNumber() ? value.toInt() : 1;
    return mode >= 0 && mode <= 2 ? mode : 1;
}
