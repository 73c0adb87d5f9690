/*
 * Drives Socks5Client through the SOCKS5 handshake against a scripted proxy and compares the bytes
 * it sends and the state it ends in. A connect goes through method choice, an optional user and
 * password step, and a UDP association whose reply names the relay. Other tests cover settings
 * refused before a socket is opened, a proxy that is not listening and the thread check of debug
 * builds. The reply readers are also called directly on raw bytes, without a socket.
 */
#include "engine/net/common/ThreadWrapper.h"
#include "engine/net/socks/Socks5Client.h"
#include "engine/net/socks/Socks5Messages.h"

#include "FakeSocksProxy.h"
#include "support/FuzzSeeds.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using communicate::TInAddr;
using communicate::detail::Socks5Client;
using communicate::detail::Socks5Settings;
using test::FakeSocksProxy;
using Bytes = std::vector<std::uint8_t>;

// The silent scripts make the client wait this long before it gives up, so the value adds directly
// to the run time of those cases.
constexpr auto kFakeProxyTimeout = std::chrono::milliseconds(400);

// Reads two digits per byte, so "05ff" gives 0x05 and 0xff. An empty text gives no bytes and a
// last unpaired digit is dropped; std::stoi throws on a pair that does not start with a
// hexadecimal digit.
Bytes FromHexForSocks(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Settings of type 1, the type the client accepts here, for a proxy on loopback. An empty user
// makes the client offer only the method without authentication.
Socks5Settings SocksSettingsFor(int port, const std::string& user = "", const std::string& password = "") {
    Socks5Settings settings;
    settings.type = 1;
    settings.proxyAddress = TInAddr::FromIPv4String("127.0.0.1");
    settings.proxyPort = port;
    settings.user = user;
    settings.password = password;
    return settings;
}

TEST(Socks5ClientTest, ScriptedProxiesGetTheRightRequestsAndOnlyWellFormedRepliesConnect) {
    // In a script each outer element answers one request, and the strings inside it are the pieces
    // sent one after the other. The requests are what the proxy must have received, in order, as
    // hexadecimal digits.
    struct Case {
        std::string name;
        std::string user;
        std::string password;
        std::string script;
        bool connects;
        std::vector<std::string> requests;
    };
    // Version 5, command 3 (UDP associate), a reserved byte, address type 1 (IPv4), then address
    // and port all zero because no UDP target was set.
    const std::string kAssociate = "05030001000000000000";
    // Version 1 of the user and password exchange, then each text behind its length byte: 03 and
    // "ann", 02 and "pw".
    const std::string kCredentials = "0103616e6e027077";
    const Case cases[] = {
        {"no-user", "", "", R"([["0500"], ["050000017f0000011f90"]])", true, {"050100", kAssociate}},
        {"user-and-password",
         "ann",
         "pw",
         R"([["0502"], ["0100"], ["050000017f0000011f90"]])",
         true,
         {"05020002", kCredentials, kAssociate}},
        {"replies-split-over-two-sends",
         "",
         "",
         R"([["05", "00"], ["0500", "00017f0000011f90"]])",
         true,
         {"050100", kAssociate}},
        {"one-byte-method-reply", "", "", R"([["05"]])", false, {"050100"}},
        {"no-acceptable-method", "", "", R"([["05ff"]])", false, {"050100"}},
        {"no-authentication-chosen-while-a-user-was-offered", "ann", "pw", R"([["0500"]])", false, {"05020002"}},
        {"user-password-reply-closed", "ann", "pw", R"([["0502"], "close"])", false, {"05020002", kCredentials}},
        {"user-password-refused", "ann", "pw", R"([["0502"], ["0101"]])", false, {"05020002", kCredentials}},
        {"association-refused", "", "", R"([["0500"], ["050100017f0000011f90"]])", false, {"050100", kAssociate}},
        {"association-reply-of-nine-bytes",
         "",
         "",
         R"([["0500"], ["050000017f0000011f"]])",
         false,
         {"050100", kAssociate}},
        {"relay-port-zero", "", "", R"([["0500"], ["050000017f0000010000"]])", false, {"050100", kAssociate}},
        {"relay-address-zero", "", "", R"([["0500"], ["05000001000000001f90"]])", false, {"050100", kAssociate}},
        {"relay-of-address-type-4",
         "",
         "",
         R"([["0500"], ["05000004000000000000000000000000000000011f90"]])",
         false,
         {"050100", kAssociate}},
        {"silent-after-accepting", "", "", R"(["silent"])", false, {"050100"}},
        {"silent-after-the-method", "", "", R"([["0500"], "silent"])", false, {"050100", kAssociate}},
    };
    // One proxy serves all cases and numbers connections from 0, so case i must make exactly one
    // connection; an extra or missing one would shift the scripts of the cases after it.
    std::vector<std::string> scripts;
    for (const Case& c : cases) scripts.push_back(c.script);
    FakeSocksProxy proxy(scripts);
    ASSERT_GT(proxy.port(), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Socks5Client client;
        client.SetTimeout(kFakeProxyTimeout);
        EXPECT_EQ(client.Connect(SocksSettingsFor(proxy.port(), c.user, c.password)), c.connects);
        EXPECT_EQ(client.IsConnected(), c.connects);
        TInAddr relay;
        // Starts at a value that is neither expected result, which shows that a failed
        // GetRelayAddress still writes 0.
        std::int32_t relayPort = -1;
        EXPECT_EQ(client.GetRelayAddress(relay, relayPort), c.connects);
        EXPECT_EQ(relay.ToString(), c.connects ? "127.0.0.1" : "0.0.0.0");
        EXPECT_EQ(relayPort, c.connects ? 8080 : 0);
        client.Close();
        // The record of connection i is read only after the proxy is done with it.
        ASSERT_TRUE(proxy.Finished(i));
        EXPECT_EQ(proxy.Requests(i), c.requests);
        // The client is the side that ends the connection, except in the one script where the
        // proxy itself closes.
        EXPECT_EQ(proxy.ClientClosed(i), c.script.find("close") == std::string::npos);
    }
}

TEST(Socks5ClientTest, TheAssociationAnnouncesTheUdpTargetAndAFailedRetryKeepsTheRelay) {
    FakeSocksProxy proxy({R"([["0500"], ["05000001c0a800091f91"]])", R"([["0500"], ["050000017f0000010000"]])"});
    Socks5Client client;
    client.SetTimeout(kFakeProxyTimeout);
    client.SetUdpTarget(TInAddr::FromIPv4String("10.1.2.3"), 0x1234);
    ASSERT_TRUE(client.Connect(SocksSettingsFor(proxy.port())));
    EXPECT_FALSE(client.Connect(SocksSettingsFor(proxy.port()))) << "the second association has no port";
    // The first script can finish only if the retry closed the first control connection.
    ASSERT_TRUE(proxy.Finished(0)) << "a new connect leaves the earlier control connection open";
    ASSERT_TRUE(proxy.Finished(1));
    EXPECT_EQ(proxy.Requests(0).back(), "050300010a0102031234");
    EXPECT_FALSE(client.IsConnected());
    TInAddr relay;
    std::int32_t relayPort = 0;
    // The relay outlives the failed retry, so a true result here does not mean that the client is
    // connected; IsConnected tells that.
    EXPECT_TRUE(client.GetRelayAddress(relay, relayPort));
    EXPECT_EQ(relay.ToString(), "192.168.0.9");
    EXPECT_EQ(relayPort, 8081);
    const std::uint8_t byte = 1;
    EXPECT_LT(client.SendAll(&byte, 1), 0) << "a send on the closed control socket";
}

TEST(Socks5ClientTest, SettingsThatCannotWorkAreRefusedWithoutOpeningASocket) {
    const test::Fd listener(test::BoundSocket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(listener.get(), 0);
    // The kernel completes connections to a listening socket without an accept, so a client that
    // tries the proxy makes the listener readable even though no one answers it.
    ASSERT_EQ(::listen(listener.get(), 8), 0);
    const int port = test::LocalPort(listener.get());
    struct Case {
        std::string name;
        Socks5Settings settings;
        bool triesTheProxy;
    };
    Socks5Settings type2 = SocksSettingsFor(port);
    type2.type = 2;
    Socks5Settings zeroAddress = SocksSettingsFor(port);
    zeroAddress.proxyAddress = TInAddr::FromIPv4String("0.0.0.0");
    // The exchange gives each length a single byte, so 255 is the longest user or password that
    // fits and 256 must be refused up front.
    const Case cases[] = {
        {"type-2", type2, false},
        {"address-0.0.0.0", zeroAddress, false},
        {"user-of-256-bytes", SocksSettingsFor(port, std::string(256, 'u'), "pw"), false},
        {"password-of-256-bytes", SocksSettingsFor(port, "user", std::string(256, 'p')), false},
        {"user-and-password-of-255-bytes", SocksSettingsFor(port, std::string(255, 'u'), std::string(255, 'p')), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Socks5Client client;
        client.SetTimeout(std::chrono::milliseconds(200));
        EXPECT_FALSE(client.Connect(c.settings)) << "the listener never answers";
        EXPECT_FALSE(client.IsConnected());
        // A connection that is expected gets up to five seconds to show; the refused cases can
        // only wait out their time, so theirs is kept to 100 ms.
        const bool connected = test::Readable(listener.get(), std::chrono::milliseconds(c.triesTheProxy ? 5000 : 100));
        EXPECT_EQ(connected, c.triesTheProxy);
        if (connected) {
            // Takes the connection off the queue and closes it at once, as otherwise the listener
            // would stay readable for a case added after this one.
            const test::Fd accepted(::accept(listener.get(), nullptr, nullptr));
        }
    }
}

TEST(Socks5ClientTest, AProxyThatIsNotListeningFails) {
    Socks5Client client;
    EXPECT_FALSE(client.Connect(SocksSettingsFor(test::closedPort())));
    EXPECT_FALSE(client.IsConnected());
}

TEST(Socks5ClientTest, ConnectingOnTheUdpThreadStopsADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "skipped: the thread check exists in debug builds only";
#else
    // The block runs in a child process, so the thread name and the abort do not touch the test
    // itself. The child must die with "OnServingThread" in its error output.
    EXPECT_DEATH(
        {
            std::thread thread([] {
                common::SetCurrentThreadName("UDP");
                Socks5Client().Connect(SocksSettingsFor(test::closedPort()));
            });
            thread.join();
        },
        "OnServingThread");
#endif
}

TEST(Socks5ClientTest, ReplyChecks) {
    // One reply goes through all the readers, and the fields hold what each must say of it,
    // whatever step the bytes were meant for.
    struct Case {
        std::string name;
        std::string reply;
        bool noAuthentication;
        bool userPassword;
        bool credentialsAccepted;
        std::optional<std::string> relay;
    };
    // The method and credential checks look at the second byte only, so "0500" also passes as
    // accepted credentials and "0100" as method 0. The association reader is stricter: version 4
    // or address type 3 gives no relay.
    const Case cases[] = {
        {"empty", "", false, false, false, std::nullopt},
        {"one-byte", "05", false, false, false, std::nullopt},
        {"method-0", "0500", true, false, true, std::nullopt},
        {"method-2", "0502", false, true, false, std::nullopt},
        {"version-byte-not-read", "0100", true, false, true, std::nullopt},
        {"association", "050000017f0000011f90", true, false, true, "127.0.0.1:8080"},
        {"association-from-another-version", "040000017f0000011f90", true, false, true, std::nullopt},
        {"association-type-3", "050000037f0000011f90", true, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes reply = FromHexForSocks(c.reply);
        // The readers get the true length, so the empty and one-byte replies must be turned down
        // without a look at a second byte.
        const auto length = static_cast<std::int32_t>(reply.size());
        EXPECT_EQ(communicate::detail::IsMethodAccepted(reply.data(), length, 0), c.noAuthentication);
        EXPECT_EQ(communicate::detail::IsMethodAccepted(reply.data(), length, 2), c.userPassword);
        EXPECT_EQ(communicate::detail::IsUserPasswordAccepted(reply.data(), length), c.credentialsAccepted);
        const auto relay = communicate::detail::ReadAssociateReply(reply.data(), length);
        EXPECT_EQ(relay.has_value(), c.relay.has_value());
        // The presence of a relay was compared just above; this guard keeps a mismatch there from
        // dereferencing an empty optional.
        if (relay && c.relay) {
            EXPECT_EQ(relay->addr.ToString() + ":" + std::to_string(relay->port), *c.relay);
        }
    }
}

TEST(Socks5ClientTest, FuzzSeeds) {
    // The same replies as in the tests above, both accepted and refused ones, for the fuzz target
    // that reads them.
    const std::map<std::string, std::vector<std::uint8_t>> seeds = {
        {"method-none", FromHexForSocks("0500")},
        {"method-user-password", FromHexForSocks("0502")},
        {"method-one-byte", FromHexForSocks("05")},
        {"credentials-accepted", FromHexForSocks("0100")},
        {"credentials-refused", FromHexForSocks("0101")},
        {"association", FromHexForSocks("050000017f0000011f90")},
        {"association-port-0", FromHexForSocks("050000017f0000010000")},
        {"association-address-0", FromHexForSocks("05000001000000001f90")},
        {"association-type-4", FromHexForSocks("05000004000000000000000000000000000000011f90")},
        {"association-refused", FromHexForSocks("050100017f0000011f90")},
    };
    test::expectCommittedFuzzSeeds("Socks5ReplyFuzz", seeds);
}

}  // namespace
