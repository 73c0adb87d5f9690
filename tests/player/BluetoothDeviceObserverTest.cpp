/*
 * Checks that the observer watches the link opened last, polls it by a timer and reports its
 * closing once, as a notification and as a call on the player shell. The first tests hand links in
 * through an injected monitor and move time with a manual clock. The later ones take links from
 * the real system monitor, over a bus the test serves. Injected opens and timer checks take effect
 * when a test turns the main run loop, so expectations come after a turn.
 */
#include "player/outputs/BluetoothDeviceObserver.h"

#include "PrivateSessionBus.h"
#include "RecordingPlayerShell.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "support/FakeBluez.h"
#include "support/ManualClockScope.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using Calls = std::vector<std::string>;

/// A link a test opens and closes.
class TestChannel final : public plat::BluetoothChannel {
public:
    bool isOpen() const override { return open.load(); }
    // Starts open, so a link counts as live until a test clears this flag.
    std::atomic<bool> open{true};
};

/// Link-open events a test sends, as the system's monitor would on the main loop.
class InjectedChannels final : public plat::BluetoothChannelMonitor {
public:
    void registerForChannelOpenNotifications(Handler handler) override { handler_ = std::move(handler); }
    // Turns the loop once after queueing the handler, so the observer has already taken the link
    // when this returns. Usable only after a handler has been registered, which is why the tests
    // make the observer first.
    std::shared_ptr<TestChannel> open() {
        auto channel = std::make_shared<TestChannel>();
        plat::RunLoop::main().perform([handler = handler_, channel] { handler(channel); });
        plat::RunLoop::main().runOnce();
        return channel;
    }

private:
    Handler handler_;
};

class BluetoothDeviceObserverTest : public ::testing::Test {
protected:
    /// One check of the timer.
    void tick() {
        // The clock moves first so that the timer is due by the time the loop turns.
        clock.advance(BluetoothDeviceObserver::kCheckInterval);
        plat::RunLoop::main().runOnce();
    }

    test::ManualClockScope clock;
    test::ScopedPlayerShell shell;
    int unconnected = 0;
    // Declared after the counter its handler writes to, so it is destroyed before it.
    const plat::Subscription subscription = plat::NotificationCenter::defaultCenter().addObserver(
        kNotificationBluetoothDeviceObserverBluetoothDeviceDidUnconnected, [this](const auto&) { ++unconnected; });
};

TEST_F(BluetoothDeviceObserverTest, AClosedLinkIsReportedOnceWithinASecond) {
    auto owned = std::make_unique<InjectedChannels>();
    // The observer takes over the monitor, so this reference is how the test goes on opening links
    // through it.
    auto& channels = *owned;
    const auto observer = BluetoothDeviceObserver::make(std::move(owned));
    EXPECT_EQ(observer->timer(), nullptr);
    tick();  // nothing opened: nothing to check

    const auto link = channels.open();
    EXPECT_EQ(observer->channel(), link);
    ASSERT_NE(observer->timer(), nullptr);
    tick();
    tick();
    EXPECT_EQ(unconnected, 0);  // still open

    link->open = false;
    tick();
    // The check that finds the link closed also drops it, which leaves the later ticks nothing to
    // report a second time.
    EXPECT_EQ(observer->channel(), nullptr);
    EXPECT_EQ(unconnected, 1);
    EXPECT_EQ(shell->calls, Calls{"notifyToDo 7"});
    EXPECT_TRUE(observer->timer()->isValid());  // keeps running, doing nothing
    tick();
    tick();
    EXPECT_EQ(unconnected, 1);
    EXPECT_EQ(shell->calls, Calls{"notifyToDo 7"});
}

TEST_F(BluetoothDeviceObserverTest, ANewerLinkReplacesTheWatchedOne) {
    auto owned = std::make_unique<InjectedChannels>();
    auto& channels = *owned;
    const auto observer = BluetoothDeviceObserver::make(std::move(owned));
    const auto first = channels.open();
    // Held here so that the old timer can still be asked about once the second link has replaced
    // it.
    const auto firstTimer = observer->timer();
    const auto second = channels.open();
    EXPECT_FALSE(firstTimer->isValid());
    EXPECT_NE(observer->timer(), firstTimer);
    EXPECT_EQ(observer->channel(), second);

    first->open = false;
    tick();
    tick();
    EXPECT_EQ(unconnected, 0);  // the first link is no longer watched
    EXPECT_TRUE(shell->calls.empty());

    second->open = false;
    tick();
    EXPECT_EQ(unconnected, 1);
    EXPECT_EQ(shell->calls, Calls{"notifyToDo 7"});
}

TEST_F(BluetoothDeviceObserverTest, AReleasedObserverStopsItsTimer) {
    auto owned = std::make_unique<InjectedChannels>();
    auto& channels = *owned;
    auto observer = BluetoothDeviceObserver::make(std::move(owned));
    const auto link = channels.open();
    // Kept beyond the observer's life, so that its invalidation can be seen after the reset.
    const auto timer = observer->timer();
    observer.reset();
    EXPECT_FALSE(timer->isValid());
    link->open = false;
    tick();
    EXPECT_EQ(unconnected, 0);
}

// BlueZ itself, served by the test on a system bus of its own.
class BluezChannelTest : public BluetoothDeviceObserverTest {
protected:
    void SetUp() override {
        // A machine that cannot start the daemon skips these tests instead of failing them.
        if (!bus.started()) GTEST_SKIP() << "no dbus-daemon to start";
    }
    /// Turns the main loop until `condition` holds.
    static bool turnUntil(const std::function<bool()>& condition) {
        return plat::RunLoop::main().runUntil(condition, test::scaled(std::chrono::seconds(10)));
    }

    // Has to exist before a test calls system(), which finds the bus through this variable.
    const test::PrivateSessionBus bus{"DBUS_SYSTEM_BUS_ADDRESS"};
};

TEST_F(BluezChannelTest, ADeviceThatConnectsAndDisconnectsIsReported) {
    test::FakeBluez device;
    auto monitor = plat::BluetoothChannelMonitor::system();
    ASSERT_NE(monitor, nullptr);
    const auto observer = BluetoothDeviceObserver::make(std::move(monitor));

    device.setConnected(true);
    ASSERT_TRUE(turnUntil([&] { return observer->channel() != nullptr; }));
    // Holding this copy keeps the link alive after the observer drops it. Its state can still be
    // read, and the link opened later cannot reuse its address, so comparing the two is
    // meaningful.
    const auto link = observer->channel();
    EXPECT_TRUE(link->isOpen());
    tick();
    EXPECT_EQ(unconnected, 0);

    device.setConnected(false);
    // The link must be seen closed before the tick: a check made earlier would find it open and
    // report nothing.
    ASSERT_TRUE(turnUntil([&] { return !link->isOpen(); }));
    tick();
    EXPECT_EQ(unconnected, 1);
    EXPECT_EQ(shell->calls, Calls{"notifyToDo 7"});
    EXPECT_EQ(observer->channel(), nullptr);

    // Connecting again opens a new link; the device going away closes it.
    device.setConnected(true);
    ASSERT_TRUE(turnUntil([&] { return observer->channel() != nullptr; }));
    const auto again = observer->channel();
    EXPECT_NE(again, link);
    device.remove();
    ASSERT_TRUE(turnUntil([&] { return !again->isOpen(); }));
    tick();
    EXPECT_EQ(unconnected, 2);
}

TEST_F(BluezChannelTest, OnlyTurningConnectedOpensALink) {
    test::FakeBluez device;
    auto monitor = plat::BluetoothChannelMonitor::system();
    ASSERT_NE(monitor, nullptr);
    int opened = 0;
    monitor->registerForChannelOpenNotifications([&](const auto&) { ++opened; });
    device.setConnected(false);
    device.setConnected(true);
    ASSERT_TRUE(turnUntil([&] { return opened == 1; }));
    // The condition never holds, so this just turns the loop for 100 ms, giving a wrongly reported
    // second open time to be counted.
    plat::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(opened, 1);
}

TEST_F(BluezChannelTest, AMonitorReleasedAtOnceStopsItsReader) {
    // Released before its reader thread has begun to run the loop: the stop
    // must not be lost, or the release waits for ever.
    for (int i = 0; i < 50; ++i) {
        // Whether the release beats the reader thread is up to scheduling, so one round could miss
        // the case; fifty make it likely.
        auto monitor = plat::BluetoothChannelMonitor::system();
        ASSERT_NE(monitor, nullptr);
        monitor.reset();
    }
}

TEST(BluezChannelAbsentTest, NoSystemBusGivesNoSource) {
    // No bus can be reached at this path, and system() answers that with null, so its callers have
    // to check the result.
    const test::ScopedEnv noBus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus"};
    EXPECT_EQ(plat::BluetoothChannelMonitor::system(), nullptr);
}

}  // namespace
