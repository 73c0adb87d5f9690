/*
 * Sets up both hot key sets and ties the banner object's lifetime to a setting. A hub notification
 * is first filtered by section and key; if it concerns the setting, the current value is read from
 * the hub and the banners are created or dropped to match.
 */
#include "foundation/reactions/SystemNotifyChange.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/log/StartupMark.h"
#include "foundation/reactions/CmdDataStack.h"

namespace {

// A change matches a section and key when everything was refreshed ("") or
// the section changed and, for a key, the changed entries hold it.
bool matches(const std::string& changed, const plat::Value& entries, std::string_view section, std::string_view key) {
    if (changed.empty()) return true;
    if (changed != section) return false;
    // With section "Base" and key "SystemNotify", a "Base" change that holds only other entries
    // does not match.
    return key.empty() || (entries.isDictionary() && entries.dictionary().contains(key));
}

}  // namespace

SystemNotifyChange::SystemNotifyChange(std::shared_ptr<ReactionNeighbours> neighbours)
    : neighbours_(std::move(neighbours)) {}

void SystemNotifyChange::registerHotKey() {
    ZQ_STARTUP_MARK();
    auto& stack = CmdDataStack::shared();
    const auto local = neighbours_->makeHotKey();
    stack.pushStackObject("LocalHotKey", local);
    local->registerHotKey();
    ZQ_STARTUP_MARK();
    const auto global = neighbours_->makeGlobalHotKey();
    // Filed even when global keys are off, so the set can still be reached by key.
    stack.pushStackObject("GlobalHotKey", global);
    if (AppNotifyCenter::shared().dataForSection("GlobalHotKey", "UseGlobalHotKey").toBool()) {
        global->registerHotKey();
    }
    ZQ_STARTUP_MARK();
}

void SystemNotifyChange::notifyConfig(const std::string& key, const plat::Value& value) {
    _innerChangeNotifyCenter(key, value);
}

void SystemNotifyChange::_innerChangeNotifyCenter(const std::string& section, const plat::Value& entries) {
    if (!matches(section, entries, "Base", "SystemNotify")) return;
    if (AppNotifyCenter::shared().dataForSection("Base", "SystemNotify").toBool()) {
        // An existing object is kept, so a repeated "on" does not restart the banners.
        if (!notifyCenter_) notifyCenter_ = neighbours_->makeNotifyCenter();
    } else {
        notifyCenter_.reset();
    }
}
