/*
 * Checks Network objects that are never started: their initial answers, the calls they refuse,
 * their setters and the values they pass on from the host, plus the static sums and the UDP port
 * candidates. A test that needs a Network builds its own, with a FixedApp declared first because
 * the Network is given a pointer to it. State is changed through setters and read back on the same
 * thread, so nothing here has to wait.
 */
#include "engine/net/network/Network.h"
#include "engine/net/network/NetworkImpl.h"
#include "engine/net/network/UdpPortSearch.h"

#include "NetworkPeers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using communicate::Network;
using communicate::TSockAddr;

// With no server list given, an index query answers -1 while a count answers 0. Stop(1) fails and
// Stop(0) succeeds on the same unstarted object, so here the argument decides the result.
TEST(NetworkTest, AFreshObjectAnswersItsInitialState) {
    test::FixedApp app;
    Network network(&app);
    EXPECT_TRUE(network.IsOnline());
    EXPECT_FALSE(network.IsStarted());
    EXPECT_EQ(network.GetNatType(), 3);
    EXPECT_EQ(network.GetIdText(), "0");
    EXPECT_EQ(network.GetLocalPort(), 0);
    EXPECT_EQ(network.GetProxyType(), 0);
    EXPECT_FALSE(network.HasProxy());
    EXPECT_EQ(network.GetUserAgentSuffix(), "");
    EXPECT_TRUE(network.IsUdpEnabled());
    EXPECT_EQ(network.GetServerIndex(44), -1);
    EXPECT_EQ(network.NextServerIndex(44, 0), -1);
    EXPECT_EQ(network.GetServerCount(44), 0);
    EXPECT_TRUE(network.GetLocalAddr().IsAny());

    const std::uint8_t data[] = {1, 0, 7};
    TSockAddr target{communicate::TInAddr::FromIPv4String("127.0.0.1"), 9};
    test::Listener listener("request");
    EXPECT_FALSE(network.SendToServer(1, 44, data, 3));
    EXPECT_FALSE(network.SendToAllServers(1, 44, data, 3, 0));
    EXPECT_FALSE(network.SendToHost("127.0.0.1", 9, data, 3));
    EXPECT_FALSE(network.SendTo(data, 3, nullptr, 0x70000003, target));
    EXPECT_FALSE(network.Request(1, 44, data, 3, &test::Listener::Respond, &listener));
    EXPECT_EQ(listener.Count(), 0u) << "a request refused before start is not answered";
    EXPECT_FALSE(network.Stop(1)) << "no worker ran";
    EXPECT_TRUE(network.Stop(0));
}

TEST(NetworkTest, TheHostValuesAreForwarded) {
    // The counter base differs from FixedApp's default of 0, so a value that was not taken from
    // this host would show.
    test::FixedApp app(0x55);
    const Network network(&app);
    EXPECT_EQ(network.GetAppId(), 3001);
    EXPECT_EQ(network.GetAppVersion(), 224);
    EXPECT_EQ(network.GetAppChannelId(), 7);
    EXPECT_EQ(network.GetMachineId(), "machine-1");
    EXPECT_EQ(network.GetAppPair(), std::make_pair(std::int64_t{11}, std::int64_t{-12}));
    EXPECT_EQ(network.GetPeerId(), 0);
    EXPECT_TRUE(network.GetPublicAddr().IsAny());
    EXPECT_EQ(network.GetPublicPort(), 0);
    EXPECT_EQ(network.GetAppList(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(network.GetAppCounterBase(), 0x55);
    // 0xAB and 0xBEEF have their top bit set; passed through a signed type of the same width they
    // would come back negative and fail.
    EXPECT_EQ(network.GetAppByteValue(), 0xAB);
    EXPECT_EQ(network.GetAppShortValue(), 0xBEEF);
    EXPECT_EQ(network.GetAppText(), "text");
}

TEST(NetworkTest, TheUserAgentSuffixNamesNetworkTypeThenProxyOrCarrier) {
    struct Case {
        std::string netType;
        std::int32_t carrier;
        std::int32_t proxyType;
        std::string label;
        std::string suffix;
    };
    // The network type comes first, and a nonzero proxy type then replaces the carrier part
    // instead of joining it: "wifi" with carrier 1 gives "-wifi-UNI", but with proxy label "X" it
    // gives "-wifi-X". The proxy's dash is written even for an empty label, hence "-4g-".
    const Case cases[] = {
        {"", 0, 0, "", ""},
        {"wifi", 0, 0, "", "-wifi"},
        {"wifi", 1, 0, "", "-wifi-UNI"},
        {"wifi", 1, 1, "X", "-wifi-X"},
        {"", 1, 0, "", "-UNI"},
        {"", 0, 2, "Y", "-Y"},
        {"4g", 0, 1, "", "-4g-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        test::FixedApp app;
        Network network(&app);
        network.SetNetTypeName(c.netType);
        network.SetCarrierFlag(c.carrier);
        communicate::TProxyConfig proxy;
        proxy.type = c.proxyType;
        proxy.label = c.label;
        network.SetProxy(proxy);
        EXPECT_EQ(network.GetUserAgentSuffix(), c.suffix);
    }
}

// The HTTP type 2 is hidden while the general type is 5 and shows again once that is 0, so setting
// one proxy must not erase the other. HasProxy turns false only after both types are 0.
TEST(NetworkTest, TheGeneralProxyTypeComesBeforeTheHttpProxyType) {
    test::FixedApp app;
    Network network(&app);
    communicate::THttpProxy http;
    http.type = 2;
    http.host = "proxy";
    network.SetHttpProxy(http);
    EXPECT_EQ(network.GetProxyType(), 2);
    communicate::TProxyConfig general;
    general.type = 5;
    network.SetProxy(general);
    EXPECT_EQ(network.GetProxyType(), 5);
    general.type = 0;
    network.SetProxy(general);
    EXPECT_EQ(network.GetProxyType(), 2);
    http.type = 0;
    network.SetHttpProxy(http);
    EXPECT_FALSE(network.HasProxy());
}

TEST(NetworkTest, SettersStoreWhatTheQueriesAnswer) {
    test::FixedApp app;
    Network network(&app);
    network.SetConfig({7801, "/tmp/work", ""});
    EXPECT_EQ(network.GetWorkDir(), "/tmp/work");
    network.SetIdText("42");
    EXPECT_EQ(network.GetIdText(), "42");
    network.SetUserAgent("A");
    EXPECT_EQ(network.GetUserAgent(), "A");

    // Starts from 5 because 3 is also the initial value; otherwise the reset on going online could
    // not be seen.
    network.SetNatType(5);
    network.SetOnline(0);
    EXPECT_FALSE(network.IsOnline());
    EXPECT_EQ(network.GetNatType(), 5) << "going offline keeps the NAT type";
    network.SetOnline(1);
    EXPECT_TRUE(network.IsOnline());
    EXPECT_EQ(network.GetNatType(), 3) << "back online the NAT type is unknown again";

    // The loopback address stands first, so a method that simply took the first entry would fail
    // here.
    network.SetLocalAddrList("127.0.0.1,192.168.1.20");
    EXPECT_EQ(network.GetLocalAddr().ToString(), "192.168.1.20");
}

TEST(NetworkTest, SendHookIsCalledWithItsArgumentsOnlyWhenInstalled) {
    test::FixedApp app;
    Network network(&app);
    const TSockAddr target{communicate::TInAddr::FromIPv4String("10.0.0.9"), 4000};
    const int object = 0;
    communicate::SendHookCallback callback = [](std::uint64_t, std::uint8_t, std::uint32_t, const TSockAddr&) {};
    EXPECT_FALSE(network.CallSendHook(77, &object, callback, target));

    TSockAddr seenTarget;
    std::int64_t seenValue = 0;
    const void* seenPointer = nullptr;
    bool callbackGiven = false;
    // The hook writes to locals through references and they are checked right after the call, so
    // CallSendHook has to run it before returning. The callback is only tested for being set, not
    // called.
    network.SetSendHook(
        [&](const TSockAddr& to, std::int64_t value, const void* pointer, communicate::SendHookCallback given) {
            seenTarget = to;
            seenValue = value;
            seenPointer = pointer;
            callbackGiven = static_cast<bool>(given);
        });
    EXPECT_TRUE(network.CallSendHook(77, &object, callback, target));
    EXPECT_EQ(seenTarget, target);
    EXPECT_EQ(seenValue, 77);
    EXPECT_EQ(seenPointer, &object);
    EXPECT_TRUE(callbackGiven);
}

TEST(NetworkTest, TextSumAndByteSum) {
    // Letters count in lower case, and spaces and dashes are dropped: "A-b C" is 97 + 98 + 99 =
    // 294. Bytes above 127 count as unsigned, so 0xC3 adds 195.
    const std::pair<std::string, std::int32_t> texts[] = {
        {"A-b C", 294}, {"", 0}, {"- -", 0}, {"wifi", 'w' + 'i' + 'f' + 'i'}, {"\xC3\xA9", 0xC3 + 0xA9},
    };
    for (const auto& [text, sum] : texts) EXPECT_EQ(Network::TextSum(text), sum) << text;
    // The sum is wider than a byte, 255 + 255 + 1 = 511, and a null pointer gives 0 even with a
    // nonzero length.
    const std::uint8_t bytes[] = {255, 255, 1};
    EXPECT_EQ(Network::ByteSum(bytes, 3), 511);
    EXPECT_EQ(Network::ByteSum(bytes, 0), 0);
    EXPECT_EQ(Network::ByteSum(nullptr, 3), 0);
}

TEST(NetworkTest, PortCandidatesAreFiveNeighboursThenAHundredDrawnPorts) {
    // The first draw squares the base plus 5: 7805 * 7805 = 60918025, modulo 59999 is 19040, plus
    // 1024 is 20064.
    const std::vector<std::int32_t> ports = communicate::detail::UdpPortCandidates(7800);
    ASSERT_EQ(ports.size(), 105u);
    EXPECT_EQ((std::vector<std::int32_t>(ports.begin(), ports.begin() + 6)),
              (std::vector<std::int32_t>{7800, 7801, 7802, 7803, 7804, 20064}));
    // Each drawn port comes from the one before it, squared in 32 bits.
    EXPECT_EQ(ports[6], 31829);
    // The remainder is at most 59998, so a drawn port lies between 1024 and 61022.
    for (const std::int32_t port : ports) {
        EXPECT_GE(port, 1024);
        EXPECT_LT(port, 59999 + 1024);
    }
    // A base of 0 is replaced by 7000 rather than used as a port.
    EXPECT_EQ(communicate::detail::UdpPortCandidates(0).front(), 7000);
    // 65540 squared passes 2^32: the product wraps before the modulo.
    EXPECT_EQ(communicate::detail::UdpPortCandidates(65535)[5], 45336);
}

}  // namespace
