#pragma once

#include <functional>
#include <memory>

namespace plat {

/// A Bluetooth link that opened; it answers whether it is still open.
/// Thread contract: `isOpen` from any thread.
class BluetoothChannel {
public:
    virtual ~BluetoothChannel() = default;
    virtual bool isOpen() const = 0;
};

/// Reports every Bluetooth link that opens, on the main run loop.
/// Thread contract: main thread only; reports stop when it is destroyed.
class BluetoothChannelMonitor {
public:
    using Handler = std::function<void(const std::shared_ptr<BluetoothChannel>& channel)>;

    /// The system's monitor (BlueZ on the system bus) when it can listen there, else nullptr.
    static std::unique_ptr<BluetoothChannelMonitor> system();

    virtual ~BluetoothChannelMonitor() = default;
    virtual void registerForChannelOpenNotifications(Handler handler) = 0;
};

}  // namespace plat
