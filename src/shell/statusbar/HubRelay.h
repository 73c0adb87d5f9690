#pragma once

#include "foundation/hub/AppNotifyDelegate.h"

#include <string>

/// Registers its owner's settings and play listening with the state hub,
/// which holds listeners weakly: owned by the listener it relays to, it
/// lives exactly as long as that listener and can be taken off the hub in
/// the owner's destructor.
class HubRelay final : public AppNotifyDelegate {
public:
    explicit HubRelay(AppNotifyDelegate& owner) : owner_(owner) {}

    void notifyConfig(const std::string& key, const plat::Value& value) override { owner_.notifyConfig(key, value); }
    void notifyPlay(const std::string& key, const plat::Value& value) override { owner_.notifyPlay(key, value); }

private:
    AppNotifyDelegate& owner_;
};
