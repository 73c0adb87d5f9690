#pragma once

#include "foundation/reactions/ReactionNeighbours.h"
#include "platform/hotkey/GlobalHotKeyService.h"
#include "player/keys/HotKeyHandler.h"

#include <map>
#include <optional>
#include <string>

/// The eight hot-key actions as system-wide keys, which work while another
/// program is in front. The combinations come from the settings section
/// "GlobalHotKey"; the system service is `plat::GlobalHotKeyService`.
/// Registrations live only while this object does.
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
    HotKeyHandler actions_;
};
