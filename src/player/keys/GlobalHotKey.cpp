/*
 * Registers the hot-key settings with a system-wide key service and routes presses back to the
 * actions. registerHotKey installs one handler and registers each usable setting under its
 * action's number; the service reports a press by that number, and the handler turns it back into
 * an action. _hotkeys records what the service accepted and held_ what it refused. registerHotKey
 * rebuilds both, while changeHotKey replaces the entry of a single action.
 */
#include "player/keys/GlobalHotKey.h"

#include "foundation/LogHelper.h"

#include <array>

namespace {

constexpr std::string_view kGlobalSection = "GlobalHotKey";
constexpr const char* kLogModule = "HotKey";

// What a desktop that lists the program's shortcuts shows for each action.
constexpr std::array<const char*, 8> kDescriptions = {
    "Play or pause",
    "Previous song",
    "Next song",
    "Volume up",
    "Volume down",
    "Like the song",
    "Desktop lyric on or off",
    "Mini player or main window",
};

std::string settingKey(HotKeyAction action) {
    // Action numbers start at 1 and the name table at 0, so action 1 reads entry 0. The section
    // name doubles as the prefix of the setting key.
    return std::string(kGlobalSection) +
           std::string(kHotKeyActionNames[static_cast<std::size_t>(hotKeyActionNumber(action) - 1)]);
}

}  // namespace

GlobalHotKey::~GlobalHotKey() {
    // Nothing may call back into this object once it is gone.
    if (service_) unRegisterHotKey();
}

plat::GlobalHotKeyService& GlobalHotKey::service() {
    if (!service_) service_ = plat::GlobalHotKeyService::shared();
    return *service_;
}

std::optional<HotKeyAction> GlobalHotKey::hotKeyStringToNumber(std::string_view name) {
    return hotKeyActionNamed(kGlobalSection, name);
}

std::map<HotKeyAction, plat::Value> GlobalHotKey::_innerReadOption() { return readHotKeySettings(kGlobalSection); }

std::optional<plat::GlobalHotKeyService::Registration> GlobalHotKey::registerAction(HotKeyAction action,
                                                                                    std::int64_t code,
                                                                                    std::int64_t mask) {
    const int id = hotKeyActionNumber(action);
    // Action 8 takes entry 7, so kDescriptions must stay in the order of the action numbers.
    const auto index = static_cast<std::size_t>(id - 1);
    // Only the low 16 bits of the mask are passed on: 0x1200A becomes 0x200A.
    return service().registerHotKey(
        {static_cast<int>(code), static_cast<unsigned>(mask & 0xFFFF), id, settingKey(action), kDescriptions[index]});
}

void GlobalHotKey::_innerClearHotKey() {
    for (const auto& [action, registration] : _hotkeys) service().unregister(registration);
    _hotkeys.clear();
}

void GlobalHotKey::registerHotKey() {
    if (!handlerInstalled_) {
        service().installHandler([this](int id) { actions_.hotKeyHandler(hotKeyActionFromNumber(id)); });
        handlerInstalled_ = true;
    }
    // Releasing comes first because the loop overwrites entries of _hotkeys; a registration still
    // in place would lose the record needed to release it.
    _innerClearHotKey();
    held_.clear();
    for (const auto& [action, stored] : _innerReadOption()) {
        const auto combination = HotKeyCombination::from(stored);
        // A malformed setting is passed over without entering held_, which is for refusals by the
        // service.
        if (!combination) continue;
        if (const auto registration = registerAction(action, combination->code, combination->mask)) {
            _hotkeys[action] = *registration;
            continue;
        }
        // Typically the window manager's own key (openbox switches desktops
        // on Ctrl+Alt+arrows): the press never reaches this program.
        held_.insert(action);
        // The insert succeeds only for a new pair of action and combination. logged_ is not
        // cleared with held_, so registering again stays quiet, while another refused combination
        // is logged.
        if (logged_.insert({action, *combination}).second) {
            PLIMO_LOG_INFO(kLogModule, "global key %s (%s) is held by another program; it does nothing here",
                           combination->name().c_str(), settingKey(action).c_str());
        }
    }
}

std::vector<std::string> GlobalHotKey::heldElsewhere() const {
    std::vector<std::string> names;
    for (const HotKeyAction action : held_) names.push_back(settingKey(action));
    return names;
}

void GlobalHotKey::unRegisterHotKey() {
    _innerClearHotKey();
    held_.clear();
    if (handlerInstalled_) service().removeHandler();
    // Lets a later registerHotKey install the handler again.
    handlerInstalled_ = false;
}

bool GlobalHotKey::hasRegisterHotKey(const plat::Array& stored) const {
    const auto wanted = HotKeyCombination::from(stored);
    if (!wanted) return false;
    for (const auto& [action, value] : _innerReadOption()) {
        // A malformed setting parses to an empty optional, which cannot equal wanted, known to
        // hold a value here.
        if (HotKeyCombination::from(value) == wanted) return true;
    }
    return false;
}

bool GlobalHotKey::changeHotKey(const plat::Array& stored, const std::string& name) {
    const auto combination = HotKeyCombination::from(stored);
    if (!combination) return false;
    if (HotKeyHandler::isAlreadyHasHotKey(combination->code, static_cast<std::uint64_t>(combination->mask))) {
        return false;
    }
    // An unknown name would register a key that runs nothing yet is taken
    // from every other program.
    const auto action = hotKeyStringToNumber(name);
    if (!action) return false;
    const auto registration = registerAction(*action, combination->code, combination->mask);
    // A refusal leaves before _hotkeys and held_ are touched, so both still describe the earlier
    // state.
    if (!registration) return false;
    // There is no old entry when the action's last combination was refused or malformed, or
    // nothing was registered yet.
    if (const auto old = _hotkeys.find(*action); old != _hotkeys.end()) {
        service().unregister(old->second);
    }
    _hotkeys[*action] = *registration;
    // The action now has a working key, so heldElsewhere must stop listing it.
    held_.erase(*action);
    return true;
}
