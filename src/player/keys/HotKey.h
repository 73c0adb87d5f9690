#pragma once

#include "foundation/reactions/ReactionNeighbours.h"
#include "player/keys/HotKeyActions.h"

#include <map>
#include <optional>
#include <string>

namespace plat {
class MenuItem;
}

/// The eight hot-key actions as key equivalents of the main menu's items
/// tagged 1 to 8, which work while the program is in front. The
/// combinations come from the settings section "LocalHotKey".
///
/// Thread contract: main thread only.
class HotKey final : public HotKeySet {
public:
    /// Puts all eight settings on the items tagged with their action, in the
    /// submenus of the top-level items (items further down keep theirs).
    void registerHotKey() override;
    /// Does nothing: the key equivalents stay on the menu.
    void unRegisterHotKey() override {}
    /// True when any of the eight settings is `stored`.
    bool hasRegisterHotKey(const plat::Array& stored) const override;
    /// Puts the combination on the first item of the action of setting key
    /// `name`. False for an unknown name, a malformed combination, one that
    /// another action's setting or any leaf item of the main menu already
    /// has (the action's own item included), or when no item has the tag.
    /// The setting is not written here.
    bool changeHotKey(const plat::Array& stored, const std::string& name) override;

    /// "LocalHotKeyPlay" … "LocalHotKeyWindowMode"; nothing otherwise.
    static std::optional<HotKeyAction> hotKeyStringToNumber(std::string_view name);

private:
    static std::map<HotKeyAction, plat::Value> _innerReadOption();
    static bool _innerCycleFindConflictHotKey(const plat::Array& stored, HotKeyAction action);
    static void setCombination(plat::MenuItem& item, const plat::Value& stored);
};
