#pragma once

#include "support/BusObjectThread.h"

#include <gio/gio.h>

#include <atomic>
#include <string>

namespace test {

/// One BlueZ device as a test serves it on the system bus: it owns BlueZ's
/// name, serves org.bluez.Device1 with its "Connected" property, and tells
/// the bus when that flips or when the device goes away, as BlueZ does.
/// Calls are answered on a thread of its own.
class FakeBluez {
public:
    static constexpr const char* kDevicePath = "/org/bluez/hci0/dev_00_11_22_33_44_55";

    FakeBluez();
    ~FakeBluez();
    FakeBluez(const FakeBluez&) = delete;
    FakeBluez& operator=(const FakeBluez&) = delete;

    void setConnected(bool connected);
    /// The device object leaves the bus.
    void remove();

private:
    void emit(const char* path, const char* interface, const char* signal, GVariant* parameters);

    guint object_ = 0;
    std::atomic<bool> connected_{false};
    BusObjectThread server_;
    // Closed before the server's context goes.
    plat::BusConnection connection_;
};

}  // namespace test
