#pragma once

#include "platform/value/Value.h"
#include "player/keys/HotKeyActions.h"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

/// A stored-form key combination: virtual key code and modifier mask.
struct HotKeyCombination {
    std::int64_t code = 0;
    std::int64_t mask = 0;

    friend auto operator<=>(const HotKeyCombination&, const HotKeyCombination&) = default;

    /// The combination of [code, mask] whether the numbers are integers or
    /// whole reals; nothing for anything else (other sizes, text, fractions,
    /// booleans).
    static std::optional<HotKeyCombination> from(const plat::Array& stored);
    static std::optional<HotKeyCombination> from(const plat::Value& stored);

    /// As a Linux user names it: "Ctrl+Alt+Left", "Super+L", "Space".
    std::string name() const;
};

/// The eight actions' names after their section's prefix, by action number
/// less one: "LocalHotKey" + "Play" is `HotKeyAction::PlayOrPause`.
inline constexpr std::array<std::string_view, 8> kHotKeyActionNames = {
    "Play", "Pre", "Next", "UpVolume", "DownVolume", "Like", "OpenLyric", "WindowMode",
};

/// The action of `prefix` + an action's name; nothing for any other name.
std::optional<HotKeyAction> hotKeyActionNamed(std::string_view prefix, std::string_view name);

/// The eight combinations of the settings section ("LocalHotKey" or
/// "GlobalHotKey") by action: the stored value, else the default.
std::map<HotKeyAction, plat::Value> readHotKeySettings(std::string_view section);
