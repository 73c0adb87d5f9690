/*
 * Puts the local hot-key settings on main menu items as key equivalents and checks new
 * combinations for conflicts. An item belongs to an action when its tag is the action's number.
 * Both registerHotKey and changeHotKey walk the menu through visitControlItems: the first visits
 * every item it reaches, the second stops at the first match.
 */
#include "player/keys/HotKey.h"

#include "platform/view/Application.h"
#include "platform/view/Menu.h"
#include "player/keys/HotKeyCombination.h"
#include "player/keys/HotKeyHandler.h"

#include <functional>

namespace {

constexpr std::string_view kLocalSection = "LocalHotKey";

// Visits the items of the top-level items' submenus, in menu order, until
// `visit` answers true; true when it did.
bool visitControlItems(const std::function<bool(plat::MenuItem&)>& visit) {
    const auto& menu = plat::Application::shared().mainMenu();
    // Without a main menu registerHotKey has no effect and changeHotKey returns false, so the menu
    // must be set up first.
    if (!menu) return false;
    for (const auto& top : menu->items()) {
        const auto& submenu = top->submenu();
        if (!submenu) continue;
        for (const auto& item : submenu->items()) {
            if (visit(*item)) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<HotKeyAction> HotKey::hotKeyStringToNumber(std::string_view name) {
    return hotKeyActionNamed(kLocalSection, name);
}

std::map<HotKeyAction, plat::Value> HotKey::_innerReadOption() { return readHotKeySettings(kLocalSection); }

void HotKey::setCombination(plat::MenuItem& item, const plat::Value& stored) {
    const auto combination = HotKeyCombination::from(stored);
    // A malformed setting leaves the item with the key equivalent it already has.
    if (!combination) return;
    item.setKeyEquivalentModifierMask(HotKeyHandler::flagToModifierFlags(static_cast<int>(combination->mask)));
    item.setKeyEquivalent(HotKeyHandler::virtualKeyToStringCode(static_cast<int>(combination->code)));
    // The settings name keys by code: the arrows and the function keys type
    // no character here, or one that several keys share.
    item.setKeyEquivalentKeyCode(static_cast<int>(combination->code));
}

void HotKey::registerHotKey() {
    const auto option = _innerReadOption();
    visitControlItems([&option](plat::MenuItem& item) {
        // Items whose tag leads to no entry in the settings keep their own keys.
        if (const auto it = option.find(hotKeyActionFromNumber(item.tag())); it != option.end()) {
            setCombination(item, it->second);
        }
        // Answering false keeps the walk going, so several items with the same tag all get the
        // combination.
        return false;
    });
}

bool HotKey::hasRegisterHotKey(const plat::Array& stored) const {
    const auto wanted = HotKeyCombination::from(stored);
    if (!wanted) return false;
    for (const auto& [action, value] : _innerReadOption()) {
        if (HotKeyCombination::from(value) == wanted) return true;
    }
    return false;
}

bool HotKey::_innerCycleFindConflictHotKey(const plat::Array& stored, HotKeyAction action) {
    // Relies on changeHotKey having refused malformed input: an empty wanted would equal any
    // malformed setting.
    const auto wanted = HotKeyCombination::from(stored);
    for (const auto& [other, value] : _innerReadOption()) {
        if (other != action && HotKeyCombination::from(value) == wanted) return true;
    }
    // The settings cover only the hot-key actions, so the menu is searched as well for keys of
    // other items.
    return HotKeyHandler::mainMenuHasHotKey(stored);
}

bool HotKey::changeHotKey(const plat::Array& stored, const std::string& name) {
    const auto action = hotKeyStringToNumber(name);
    // Parsing here matters because setCombination returns silently on a malformed value, and the
    // visit below would still report success.
    if (!action || !HotKeyCombination::from(stored)) return false;
    if (_innerCycleFindConflictHotKey(stored, *action)) return false;
    const plat::Value value(stored);
    return visitControlItems([&](plat::MenuItem& item) {
        // If no item carries the tag, each visit answers false and so does changeHotKey.
        if (item.tag() != hotKeyActionNumber(*action)) return false;
        setCombination(item, value);
        return true;
    });
}
