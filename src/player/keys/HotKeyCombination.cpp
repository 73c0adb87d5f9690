/*
 * Turns stored hot-key settings into typed combinations, readable names and numbered actions. Both
 * `from` overloads lead through `wholeNumber`, which refuses what is not a whole number, and
 * `name` builds its text from the modifier table and `keyName`. The two functions on actions rest
 * on one rule: a name's index in `kHotKeyActionNames` plus one is the action's number, so
 * reordering that array changes which action a setting belongs to.
 */
#include "player/keys/HotKeyCombination.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "player/keys/KeyCodeCharacters.h"

#include <array>
#include <cctype>
#include <cmath>
#include <utility>

namespace {

std::optional<std::int64_t> wholeNumber(const plat::Value& value) {
    // Integers pass unchecked; only reals need the tests below, so 49.0 gives 49 while 49.5 gives
    // nothing.
    if (value.isInteger()) return value.toInt();
    if (!value.isReal()) return std::nullopt;
    const double number = value.toDouble();
    // Beyond ±2^53 a real no longer tells neighbouring integers apart.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

// Keys that type no character of their own, by virtual key code.
constexpr std::array<std::pair<std::int64_t, const char*>, 21> kKeyNames = {{
    {49, "Space"}, {36, "Enter"}, {48, "Tab"}, {51, "Backspace"}, {53, "Escape"}, {123, "Left"}, {124, "Right"},
    {125, "Down"}, {126, "Up"},   {122, "F1"}, {120, "F2"},       {99, "F3"},     {118, "F4"},   {96, "F5"},
    {97, "F6"},    {98, "F7"},    {100, "F8"}, {101, "F9"},       {109, "F10"},   {103, "F11"},  {111, "F12"},
}};

// In the order a Linux desktop writes them, with the stored mask's bits.
constexpr std::array<std::pair<std::int64_t, const char*>, 4> kModifierNames = {{
    {0x1000, "Ctrl"},
    {0x800, "Alt"},
    {0x200, "Shift"},
    {0x100, "Super"},
}};

// The name table comes first, because Space types a character that would fail the printable test
// below.
std::string keyName(std::int64_t code) {
    for (const auto& [named, name] : kKeyNames) {
        if (named == code) return name;
    }
    // The range test comes before the narrowing cast: 65585 would otherwise wrap to 49 and be
    // looked up as another key.
    const std::string typed = code >= 0 && code <= 0xFFFF ? stringForKeyCode(static_cast<std::uint16_t>(code)) : "";
    if (typed.size() == 1 && std::isgraph(static_cast<unsigned char>(typed[0]))) {
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(typed[0]))));
    }
    return "key " + std::to_string(code);
}

}  // namespace

std::string HotKeyCombination::name() const {
    std::string text;
    // Mask 0x1800 with code 123 gives "Ctrl+Alt+Left". Bits outside the table leave no trace in
    // the text.
    for (const auto& [bit, modifier] : kModifierNames) {
        if (mask & bit) text += std::string(modifier) + "+";
    }
    return text + keyName(code);
}

std::optional<HotKeyCombination> HotKeyCombination::from(const plat::Array& stored) {
    if (stored.size() != 2) return std::nullopt;
    const auto code = wholeNumber(stored[0]);
    const auto mask = wholeNumber(stored[1]);
    // Tests whether the numbers exist, not their values: code 0 and mask 0 are both valid.
    if (!code || !mask) return std::nullopt;
    return HotKeyCombination{*code, *mask};
}

std::optional<HotKeyCombination> HotKeyCombination::from(const plat::Value& stored) {
    if (!stored.isArray()) return std::nullopt;
    return from(stored.array());
}

std::optional<HotKeyAction> hotKeyActionNamed(std::string_view prefix, std::string_view name) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    for (std::size_t i = 0; i < kHotKeyActionNames.size(); ++i) {
        // "LocalHotKeyPre" leaves "Pre" at index 1, hence action 2, `Previous`. The match is
        // exact, case included.
        if (kHotKeyActionNames[i] == name) return hotKeyActionFromNumber(static_cast<int>(i) + 1);
    }
    return std::nullopt;
}

std::map<HotKeyAction, plat::Value> readHotKeySettings(std::string_view section) {
    const std::string prefix(section);
    const auto& hub = AppNotifyCenter::shared();
    std::map<HotKeyAction, plat::Value> option;
    for (std::size_t i = 0; i < kHotKeyActionNames.size(); ++i) {
        // The key repeats the section's name, as in "GlobalHotKeyPlay" within "GlobalHotKey".
        // Values are returned unchecked, so a caller needs `HotKeyCombination::from` to validate
        // them.
        option[hotKeyActionFromNumber(static_cast<int>(i) + 1)] =
            hub.dataForSection(prefix, prefix + std::string(kHotKeyActionNames[i]));
    }
    return option;
}
