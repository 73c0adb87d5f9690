/*
 * Checks how route tables become a network status, and how an override replaces that status for
 * readers and observers. The table test builds text in the layout of Linux's /proc/net/route and
 * /proc/net/ipv6_route, so it does not depend on the machine; the others start from the real
 * tables and so assume no particular status.
 */
#include "platform/net/Reachability.h"
#include "platform/net/RouteTableStatus.h"

#include "support/RecordedCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kIpv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

std::string ipv4Route(const std::string& interface, const std::string& destination, const std::string& flags,
                      const std::string& mask) {
    return interface + "\t" + destination + "\t010200C0\t" + flags + "\t0\t0\t0\t" + mask + "\t0\t0\t0\n";
}

// The prefix length is hex too, so "40" means 64 bits. Only "00" together with an all-zero
// destination makes a default route.
std::string ipv6Route(const std::string& destination, const std::string& prefix, const std::string& flags,
                      const std::string& interface) {
    return destination + " " + prefix + " 00000000000000000000000000000000 00 fe800000000000000000000000000001 " +
           "00000400 00000001 00000000 " + flags + " " + interface + "\n";
}

const std::string kAnyV6 = "00000000000000000000000000000000";

}  // namespace

TEST(Reachability, RouteTablesGiveTheStatus) {
    const std::string local = ipv4Route("eth0", "000200C0", "0001", "00FFFFFF");
    const struct {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        int status;
    } cases[] = {
        {"no tables", "", "", 0},
        {"only a local subnet", kIpv4Header + local, "", 0},
        {"default over ethernet", kIpv4Header + local + ipv4Route("eth0", "00000000", "0003", "00000000"), "", 2},
        {"default over a modem", kIpv4Header + ipv4Route("wwan0", "00000000", "0003", "00000000"), "", 1},
        {"the first default counts",
         kIpv4Header + ipv4Route("wwan0", "00000000", "0003", "00000000") +
             ipv4Route("wlan0", "00000000", "0003", "00000000"),
         "", 1},
        {"a default route that is down", kIpv4Header + ipv4Route("eth0", "00000000", "0002", "00000000"), "", 0},
        {"a masked route to zero is no default", kIpv4Header + ipv4Route("eth0", "00000000", "0003", "000000FF"), "",
         0},
        {"IPv6 default only", kIpv4Header, ipv6Route(kAnyV6, "00", "00000003", "eth0"), 2},
        {"IPv6 reject route on loopback", kIpv4Header,
         ipv6Route(kAnyV6, "00", "00200200", "lo") + ipv6Route(kAnyV6, "00", "00000001", "lo"), 0},
        {"IPv6 route with a prefix", kIpv4Header, ipv6Route(kAnyV6, "40", "00000001", "eth0"), 0},
        {"garbage", "eth0 zz\n\n\t\t", "1 2 3", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::routeTableStatus(c.ipv4, c.ipv6), c.status) << c.name;
}

TEST(Reachability, TheRunningSystemAnswersAStatus) {
    EXPECT_NE(plat::currentRouteTableStatus(), plat::Reachability::kUnknown);
    plat::Reachability reachability;
    EXPECT_NE(reachability.status(), plat::Reachability::kUnknown);
}

TEST(Reachability, AnOverrideIsReportedAndObserversHearChanges) {
    plat::Reachability reachability;
    const int real = reachability.status();
    test::RecordedCalls<int> heard;
    plat::Subscription subscription = reachability.observe([&](int status) { heard.add(status); });
    const struct {
        std::optional<int> override;
        int status;
    } steps[] = {{0, 0}, {0, 0}, {1, 1}, {2, 2}, {-1, -1}, {std::nullopt, real}};
    // Built from the real status, since a step equal to the status before it is not announced. If
    // the real one is 2, observers hear 0, 1, 2, -1, 2; if it is 0, they hear 1, 2, -1, 0.
    std::vector<int> expected;
    int last = real;
    for (const auto& step : steps) {
        reachability.setOverride(step.override);
        EXPECT_EQ(reachability.status(), step.status);
        if (step.status != last) expected.push_back(step.status);
        last = step.status;
    }
    EXPECT_EQ(heard.snapshot(), expected);
    subscription.cancel();
    // Picks a value that differs from the real status, so an observer still attached would hear
    // it.
    reachability.setOverride(real == 0 ? 2 : 0);
    EXPECT_EQ(heard.snapshot(), expected);
}
