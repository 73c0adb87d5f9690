#pragma once

#include "foundation/hub/AppNotifyDelegate.h"
#include "foundation/reactions/ReactionNeighbours.h"

#include <memory>
#include <string>

/// Registers the hot keys at start and keeps the playing-song banners alive
/// exactly while the setting "Base"/"SystemNotify" is on. Kept by the
/// application delegate and registered with the state hub.
///
/// Thread contract: main thread, like the hub that calls it.
class SystemNotifyChange final : public AppNotifyDelegate {
public:
    explicit SystemNotifyChange(std::shared_ptr<ReactionNeighbours> neighbours);

    /// Files a `HotKey` under "LocalHotKey" and a `GlobalHotKey` under
    /// "GlobalHotKey" in the command data stack and registers the local keys,
    /// and the global keys when "GlobalHotKey"/"UseGlobalHotKey" is on.
    void registerHotKey();

    void notifyConfig(const std::string& key, const plat::Value& value) override;

    /// The banner object, or nullptr.
    const std::shared_ptr<PlayingBanners>& notifyCenter() const { return notifyCenter_; }

private:
    void _innerChangeNotifyCenter(const std::string& section, const plat::Value& entries);

    const std::shared_ptr<ReactionNeighbours> neighbours_;
    std::shared_ptr<PlayingBanners> notifyCenter_;
};
