#pragma once

#include "foundation/reactions/ReactionNeighbours.h"
#include "platform/hotkey/GlobalHotKeyService.h"
#include "player/keys/HotKeyCombination.h"
#include "player/keys/HotKeyHandler.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

/// The eight hot-key actions as system-wide keys, which work while another
/// program is in front. The combinations come from the settings section
/// "GlobalHotKey"; the system service is `plat::GlobalHotKeyService`.
/// Registrations live only while this object does. A combination another
/// program holds is skipped and logged once a run with its key.
///
/// Thread contract: main thread only.
class GlobalHotKey final : public HotKeySet {
public:
    GlobalHotKey() = default;
    ~GlobalHotKey() override;
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    /// Installs the press handler once, then registers all eight settings
    /// afresh; a combination the system refuses is skipped.
    void registerHotKey() override;
    /// Releases every registration and removes the handler.
    void unRegisterHotKey() override;
    /// True when any of the eight settings, registered or not, is `stored`.
    bool hasRegisterHotKey(const plat::Array& stored) const override;
    /// Gives the action of the setting key `name` the combination. The new
    /// one is registered before the old one is released, so a refusal leaves
    /// the old key working. False on a conflict, a refusal, an unknown name
    /// or a malformed combination. The setting is not written here.
    bool changeHotKey(const plat::Array& stored, const std::string& name) override;

    /// The setting keys of the actions whose combination the system refused
    /// at the last registration of all (another program holds it), less
    /// those changed since; none while unregistered.
    std::vector<std::string> heldElsewhere() const override;

    /// "GlobalHotKeyPlay" … "GlobalHotKeyWindowMode"; nothing otherwise.
    static std::optional<HotKeyAction> hotKeyStringToNumber(std::string_view name);

private:
    /// The eight settings by action, stored value else default.
    static std::map<HotKeyAction, plat::Value> _innerReadOption();
    void _innerClearHotKey();
    std::optional<plat::GlobalHotKeyService::Registration> registerAction(HotKeyAction action, std::int64_t code,
                                                                          std::int64_t mask);
    /// The back-end this object registers with, taken at its first use.
    plat::GlobalHotKeyService& service();

    std::shared_ptr<plat::GlobalHotKeyService> service_;
    bool handlerInstalled_ = false;
    std::map<HotKeyAction, plat::GlobalHotKeyService::Registration> _hotkeys;
    std::set<HotKeyAction> held_;
    /// Refusals already logged: each once a run, however often it recurs.
    std::set<std::pair<HotKeyAction, HotKeyCombination>> logged_;
    HotKeyHandler actions_;
};
