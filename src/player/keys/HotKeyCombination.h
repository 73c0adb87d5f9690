#pragma once

#include "platform/value/Value.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

/// A stored-form key combination: virtual key code and modifier mask.
struct HotKeyCombination {
    std::int64_t code = 0;
    std::int64_t mask = 0;

    friend bool operator==(const HotKeyCombination&, const HotKeyCombination&) = default;

    /// The combination of [code, mask] whether the numbers are integers or
    /// whole reals; nothing for anything else (other sizes, text, fractions,
    /// booleans).
    static std::optional<HotKeyCombination> from(const plat::Array& stored);
    static std::optional<HotKeyCombination> from(const plat::Value& stored);
};

/// The eight actions' names after their section's prefix, by action number
/// less one: "LocalHotKey" + "Play" is action 1.
inline constexpr std::array<std::string_view, 8> kHotKeyActionNames = {
    "Play", "Pre", "Next", "UpVolume", "DownVolume", "Like", "OpenLyric", "WindowMode",
};

/// The action number 1..8 of `prefix` + an action's name; -1 for any other name.
int hotKeyActionNumber(std::string_view prefix, std::string_view name);

/// The eight combinations of the settings section ("LocalHotKey" or
/// "GlobalHotKey") by action number: the stored value, else the default.
std::map<int, plat::Value> readHotKeySettings(std::string_view section);
