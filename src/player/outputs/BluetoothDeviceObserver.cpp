#include "player/outputs/BluetoothDeviceObserver.h"

#include "foundation/dispatch/BlockTimer.h"
#include "platform/notify/NotificationCenter.h"
#include "player/controls/PlayerShell.h"

namespace {

constexpr std::uint64_t kPageActionBluetoothClosed = 7;

}  // namespace

BluetoothDeviceObserver& BluetoothDeviceObserver::shared() {
    // Never destroyed: the bus thread and the run loop may be gone by the
    // time static objects are, and the observer lives for the whole run anyway.
    static auto* const instance = new std::shared_ptr(make(plat::BluetoothChannelMonitor::system()));
    return **instance;
}

std::shared_ptr<BluetoothDeviceObserver> BluetoothDeviceObserver::make(
    std::unique_ptr<plat::BluetoothChannelMonitor> monitor) {
    std::shared_ptr<BluetoothDeviceObserver> observer(new BluetoothDeviceObserver());
    if (monitor) {
        monitor->registerForChannelOpenNotifications(
            [weak = std::weak_ptr(observer)](const std::shared_ptr<plat::BluetoothChannel>& channel) {
                if (const auto live = weak.lock()) live->receiveChannelOpenNotifications(channel);
            });
    }
    observer->monitor_ = std::move(monitor);
    return observer;
}

BluetoothDeviceObserver::~BluetoothDeviceObserver() {
    if (timer_) timer_->invalidate();
}

void BluetoothDeviceObserver::receiveChannelOpenNotifications(const std::shared_ptr<plat::BluetoothChannel>& channel) {
    channel_ = channel;
    if (timer_) timer_->invalidate();
    timer_ = zq_scheduledTimerWithTimeInterval(kCheckInterval, true, [weak = weak_from_this()] {
        if (const auto live = weak.lock()) live->tick();
    });
}

void BluetoothDeviceObserver::tick() {
    if (!channel_ || channel_->isOpen()) return;
    channel_.reset();
    // The timer fires on the main run loop already.
    plat::NotificationCenter::defaultCenter().post(kNotificationBluetoothDeviceObserverBluetoothDeviceDidUnconnected);
    PlayerShell::ifInstalled(&PlayerShell::notifyToDo, kPageActionBluetoothClosed, plat::Value{});
}
