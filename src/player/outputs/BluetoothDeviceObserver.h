#pragma once

#include "platform/bluetooth/BluetoothChannelMonitor.h"
#include "platform/runloop/RunLoopTimer.h"

#include <memory>

inline constexpr const char* kNotificationBluetoothDeviceObserverBluetoothDeviceDidUnconnected =
    "Notification_BluetoothDeviceObserver_BluetoothDeviceDidUnconnected";

/// Tells the application (and the page, action 7) when the Bluetooth link
/// that opened last is found closed, by a check once a second. Only the
/// newest link is watched: one that opened before it is forgotten.
///
/// Thread contract: main thread only; link-open reports and the timer run on
/// the main run loop.
class BluetoothDeviceObserver : public std::enable_shared_from_this<BluetoothDeviceObserver> {
public:
    static constexpr double kCheckInterval = 1.0;

    /// Made once over the system's monitor, for the whole process.
    static BluetoothDeviceObserver& shared();
    /// An observer registered with `monitor`; nullptr gives one that hears nothing.
    static std::shared_ptr<BluetoothDeviceObserver> make(std::unique_ptr<plat::BluetoothChannelMonitor> monitor);

    ~BluetoothDeviceObserver();
    BluetoothDeviceObserver(const BluetoothDeviceObserver&) = delete;
    BluetoothDeviceObserver& operator=(const BluetoothDeviceObserver&) = delete;

    /// Watches `channel` from now on with a fresh timer.
    void receiveChannelOpenNotifications(const std::shared_ptr<plat::BluetoothChannel>& channel);

    const std::shared_ptr<plat::RunLoopTimer>& timer() const { return timer_; }
    const std::shared_ptr<plat::BluetoothChannel>& channel() const { return channel_; }

private:
    BluetoothDeviceObserver() = default;
    void tick();

    std::shared_ptr<plat::RunLoopTimer> timer_;
    std::shared_ptr<plat::BluetoothChannel> channel_;
    std::unique_ptr<plat::BluetoothChannelMonitor> monitor_;
};
