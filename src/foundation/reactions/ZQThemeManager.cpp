/*
 * Caches the system's dark setting and refreshes it on the distributed notification, then passes
 * the change on through the application's own center. The cache is filled when the manager is
 * first made, so shared() has to run before isDark can reflect the setting on systems older than
 * 11.
 */
#include "foundation/reactions/ZQThemeManager.h"

#include "foundation/reactions/ZQMacCommon.h"
#include "platform/app/UserDefaults.h"
#include "platform/dispatch/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

std::atomic<bool> cachedDark{false};

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    // Only the first text is lowered, so the second must be given in lower case; differing lengths
    // never match.
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

ZQThemeManager& ZQThemeManager::shared() {
    // Never deleted, so the `this` held by the subscription stays valid.
    static auto* const manager = new ZQThemeManager();
    return *manager;
}

ZQThemeManager::ZQThemeManager() {
    cachedDark = isDarkInterfaceStyle();
    subscription_ = plat::NotificationCenter::distributedCenter().addObserver(
        kAppleInterfaceThemeChangedNotification, {}, plat::DispatchQueue::main(),
        [this](const plat::Notification& notification) { themeChanged(notification); });
}

bool ZQThemeManager::isDark() { return ZQMacCommon::isBigSur() || cachedDark; }

bool ZQThemeManager::isDarkInterfaceStyle() {
    const auto style = plat::UserDefaults::globalDomain().objectForKey("AppleInterfaceStyle");
    return style.isString() && equalsIgnoringCase(style.stringRef(), "dark");
}

void ZQThemeManager::themeChanged(const plat::Notification& notification) {
    // Refreshed before the post, so observers that call isDark see the new state.
    cachedDark = isDarkInterfaceStyle();
    plat::NotificationCenter::defaultCenter().post(kAppleInterfaceThemeChanged, notification.object);
}
