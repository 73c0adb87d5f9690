#pragma once

#include "foundation/hub/AppNotifyDelegate.h"

#include <memory>
#include <string>

namespace plat {
class StatusItem;
}
class HubRelay;
class StatusBarController;

/// Keeps the menu-bar item while the setting "Base" "ShowStatusBar" is on:
/// shows it with its controller when the setting turns on and removes both
/// when it turns off. Made when launching finishes and kept for the run.
///
/// Thread contract: made, used and destroyed on the main thread, where the
/// hub calls it.
class StatusBarWrapper final : public AppNotifyDelegate {
public:
    static constexpr const char* kShowKey = "ShowStatusBar";

    /// Listens to the hub and applies the stored "ShowStatusBar".
    static std::shared_ptr<StatusBarWrapper> create();
    ~StatusBarWrapper() override;
    StatusBarWrapper(const StatusBarWrapper&) = delete;
    StatusBarWrapper& operator=(const StatusBarWrapper&) = delete;

    /// "Base" with "ShowStatusBar": true shows the item, false removes it.
    void notifyConfig(const std::string& key, const plat::Value& value) override;

    const std::shared_ptr<plat::StatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<StatusBarController>& controller() const { return controller_; }

private:
    StatusBarWrapper() = default;

    /// A setting that answers no boolean changes nothing.
    void apply(const plat::Value& show);
    void _innerShowStatusBar(bool create);
    void _innerHideStatusBar();

    std::shared_ptr<plat::StatusItem> statusItem_;
    std::shared_ptr<StatusBarController> controller_;
    std::shared_ptr<HubRelay> hubRelay_;
};
