#include "platform/system/LogindSleepWatch.h"
#include "platform/system/SystemLog.h"

#include "../player/PrivateSessionBus.h"
#include "support/RecordedCalls.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// A sender on the private bus, under a name of its choice.
class Sender {
public:
    explicit Sender(const char* name) {
        EXPECT_GE(sd_bus_open_user(&bus_), 0);
        if (bus_ && name) {
            EXPECT_GE(sd_bus_request_name(bus_, name, 0), 0);
        }
    }
    ~Sender() { sd_bus_flush_close_unref(bus_); }
    void prepareForSleep(bool goingToSleep) {
        EXPECT_GE(sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "b", static_cast<int>(goingToSleep)),
                  0);
        sd_bus_flush(bus_);
    }

private:
    sd_bus* bus_ = nullptr;
};

}  // namespace

TEST(LogindSleepWatch, SleepAndWakeFromLogindAloneAreHandedOn) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    const test::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    // From the watch's thread.
    test::RecordedCalls<bool> heard;
    const plat::LogindSleepWatch watch([&](bool goingToSleep) { heard.add(goingToSleep); });

    // Someone else's signal of that name changes nothing.
    Sender impostor(nullptr);
    Sender logind("org.freedesktop.login1");
    // The watch's match is in place once a signal it follows comes through.
    ASSERT_TRUE(test::waitUntil([&] {
        logind.prepareForSleep(false);
        return heard.size() > 0;
    }));
    // The handshake above sent only wake signals; the impostor's sleep goes
    // first, so logind's sleep is the only one that may arrive.
    impostor.prepareForSleep(true);
    logind.prepareForSleep(true);
    ASSERT_TRUE(heard.waitUntil(
        [](const std::vector<bool>& values) { return std::count(values.begin(), values.end(), true) > 0; }));
    logind.prepareForSleep(false);
    ASSERT_TRUE(heard.waitUntil([](const std::vector<bool>& values) {
        return std::find(values.begin(), values.end(), true) != values.end() - 1 && !values.back();
    }));
    const auto values = heard.snapshot();
    EXPECT_EQ(std::count(values.begin(), values.end(), true), 1);
}

TEST(LogindSleepWatch, WithoutASystemBusItLogsOnceAndHandsOnNothing) {
    const test::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/plimo-test-bus");
    test::RecordedCalls<std::string> logged;
    const auto sink = plat::addSystemLogSink([&](const std::string& line) { logged.add(line); });
    bool called = false;
    {
        const plat::LogindSleepWatch watch([&](bool) { called = true; });
        ASSERT_TRUE(logged.waitForCount(1));
    }
    EXPECT_FALSE(called);
    const auto lines = logged.snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().rfind("sleep and wake not followed: system bus", 0), 0u) << lines.front();
}

TEST(LogindSleepWatch, WithoutAStopDescriptorItLogsAndStartsNoThread) {
    // A bus that answers: a watch thread started anyway would wait on it for good.
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    const test::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    test::RecordedCalls<std::string> logged;
    const auto sink = plat::addSystemLogSink([&](const std::string& line) { logged.add(line); });
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    rlimit none = files;
    none.rlim_cur = 0;
    bool called = false;
    {
        // No new descriptor while the watch is made: its eventfd fails.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        const plat::LogindSleepWatch watch([&](bool) { called = true; });
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    EXPECT_FALSE(called);
    const auto lines = logged.snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().rfind("sleep and wake not followed: stop descriptor", 0), 0u) << lines.front();
}

TEST(LogindSleepWatch, TheMachinesLogindIsFollowedWhenItAnswers) {
    if (std::system("busctl status org.freedesktop.login1 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no logind on the system bus: the real service is not checked";
    }
    test::RecordedCalls<std::string> logged;
    const auto sink = plat::addSystemLogSink([&](const std::string& line) { logged.add(line); });
    // The watch stops only once it has opened the bus and set its match.
    {
        const plat::LogindSleepWatch watch([](bool) {});
    }
    const auto lines = logged.snapshot();
    EXPECT_TRUE(lines.empty()) << lines.front();
}
