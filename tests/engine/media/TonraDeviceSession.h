#pragma once

#include "engine/media/output/TonraProxy.h"

#include "support/FakeTonraDevice.h"
#include "support/RecordedCalls.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace test {

/// The plug and unplug events of the device server, in order.
class TonraEvents {
public:
    static void record(std::int32_t plugged, std::int32_t fd, void* user) {
        static_cast<TonraEvents*>(user)->list_.add({plugged, fd});
    }
    std::vector<std::pair<int, int>> list() { return list_.snapshot(); }
    /// Whether every plug event so far has had its unplug event.
    bool balanced() {
        const auto all = list_.snapshot();
        const auto plugs = std::count_if(all.begin(), all.end(), [](const auto& event) { return event.first == 1; });
        return plugs * 2 == static_cast<std::ptrdiff_t>(all.size());
    }

private:
    RecordedCalls<std::pair<int, int>> list_;
};

/// The device server of this test process, on loopback at a port the
/// system chose, logging into a temporary file.
struct TonraServer {
    TempDir dir;
    TonraEvents events;
    int port = 0;

    static TonraServer& shared() {
        static TonraServer server;
        return server;
    }
    std::filesystem::path logPath() const { return dir / "device.log"; }
    /// Waits until the server let its device go and told the unplug event,
    /// which comes after `connected()` turns false: a test that ended before
    /// could leave the event to land in a process being torn down.
    void waitForDeparture() {
        EXPECT_TRUE(waitUntil([] { return !PlimoPlayer::TonraProxy::shared().connected(); }))
            << "the server kept a device that left";
        EXPECT_TRUE(waitUntil([&] { return events.balanced(); })) << "an unplug event never came";
    }
    std::string log() const {
        std::ifstream file(logPath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    TonraServer() {
        const std::string path = logPath().string();
        EXPECT_EQ(PlimoPlayer::startTonraServer(&TonraEvents::record, &events, path.c_str(), {"127.0.0.1", 0}), 0);
        port = PlimoPlayer::tonraServerPort();
    }
};

/// A fake device connected to the shared server for the life of the
/// object; it leaves, and the server has let it go, when the object goes.
class TonraDeviceSession {
public:
    explicit TonraDeviceSession(FakeTonraDevice::Script script = {}, std::int32_t firmware = 0x02000015)
        : device(std::make_unique<FakeTonraDevice>(TonraServer::shared().port, std::move(script), firmware)) {
        EXPECT_TRUE(waitUntil([] { return PlimoPlayer::TonraProxy::shared().connected(); }))
            << "the server took no device";
    }
    ~TonraDeviceSession() { leave(); }

    /// Hangs up and waits until the server has noticed.
    void leave() {
        device->disconnect();
        TonraServer::shared().waitForDeparture();
    }

    std::unique_ptr<FakeTonraDevice> device;
};

}  // namespace test
