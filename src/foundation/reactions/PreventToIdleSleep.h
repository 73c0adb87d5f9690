#pragma once

#include "foundation/hub/AppNotifyDelegate.h"
#include "platform/system/PowerAssertion.h"

#include <cstdint>
#include <memory>

/// Holds a power assertion against idle sleep while music plays and the
/// setting "Base"/"BasePreventSleep" allows it.
///
/// Thread contract: main thread, like the hub that calls it.
class PreventToIdleSleep final : public AppNotifyDelegate, public std::enable_shared_from_this<PreventToIdleSleep> {
public:
    /// The one guard, over the system's power assertions: reads the setting
    /// and registers with the hub.
    static PreventToIdleSleep& shared();
    /// A guard over `power` that reads the setting but is not yet registered.
    explicit PreventToIdleSleep(std::shared_ptr<plat::PowerAssertion::Backend> power);

    void setPrevented(bool prevented);
    void setPlaying(bool playing);
    void checkPreventing();
    void reallyPreventToSleep();
    void stopPreventing();

    void notifyConfig(const std::string& key, const plat::Value& value) override;
    void notifyPlay(const std::string& key, const plat::Value& value) override;

    bool prevented() const { return prevented_; }
    bool playing() const { return playing_; }
    /// 0 while no assertion is held.
    std::uint32_t assertionID() const { return assertionID_; }

private:
    const std::shared_ptr<plat::PowerAssertion::Backend> power_;
    bool prevented_ = false;
    bool playing_ = false;
    std::uint32_t assertionID_ = 0;
};
