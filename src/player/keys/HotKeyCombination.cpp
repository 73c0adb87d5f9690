#include "player/keys/HotKeyCombination.h"

#include "foundation/hub/AppNotifyCenter.h"

#include <cmath>

namespace {

std::optional<std::int64_t> wholeNumber(const plat::Value& value) {
    if (value.isInteger()) return value.toInt();
    if (!value.isReal()) return std::nullopt;
    const double number = value.toDouble();
    // Beyond ±2^53 a real no longer tells neighbouring integers apart.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

}  // namespace

std::optional<HotKeyCombination> HotKeyCombination::from(const plat::Array& stored) {
    if (stored.size() != 2) return std::nullopt;
    const auto code = wholeNumber(stored[0]);
    const auto mask = wholeNumber(stored[1]);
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
        if (kHotKeyActionNames[i] == name) return hotKeyActionFromNumber(static_cast<int>(i) + 1);
    }
    return std::nullopt;
}

std::map<HotKeyAction, plat::Value> readHotKeySettings(std::string_view section) {
    const std::string prefix(section);
    const auto& hub = AppNotifyCenter::shared();
    std::map<HotKeyAction, plat::Value> option;
    for (std::size_t i = 0; i < kHotKeyActionNames.size(); ++i) {
        option[hotKeyActionFromNumber(static_cast<int>(i) + 1)] =
            hub.dataForSection(prefix, prefix + std::string(kHotKeyActionNames[i]));
    }
    return option;
}
