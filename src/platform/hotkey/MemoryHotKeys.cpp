/*
 * Imitates a hot key service with a map of registrations and a set of refused combinations, so
 * presses come only from calls to press.
 */
#include "platform/hotkey/MemoryHotKeys.h"

#include "platform/system/SystemLog.h"

#include <mutex>

namespace plat {

MemoryHotKeys::MemoryHotKeys() {
    static std::once_flag once;
    std::call_once(once, [] { systemLog("no system-wide hot keys on this desktop: they work only in tests"); });
}

std::optional<GlobalHotKeyService::Registration> MemoryHotKeys::registerHotKey(const HotKeyRequest& request) {
    if (refused_.contains({request.code, request.mask})) return std::nullopt;
    // Numbers rise and are not reused, so the map's order is the order of registration and walking
    // it backwards meets the newest first.
    const Registration registration = next_++;
    registrations_.emplace(registration, request);
    return registration;
}

bool MemoryHotKeys::press(int code, unsigned mask) const {
    if (!handler_) return false;
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
        if (it->second.code == code && it->second.mask == mask) {
            handler_(it->second.id);
            return true;
        }
    }
    return false;
}

}  // namespace plat
