/*
 * Sends datagrams between two UDP channels on loopback, through a real danted proxy or a scripted
 * one, and checks by which way they travelled. The source address that a receiver sees tells the
 * ways apart: a relayed datagram does not come from the sender's own port. The tests cover traffic
 * in both directions, falling back to bare sending after a failed relay, a test connection that
 * changes nothing, refused settings and a login. The proxy has to report that it runs before a
 * channel may connect to it.
 */
#include "engine/net/socks/Socks5Settings.h"
#include "engine/net/udp/UdpChannel.h"

#include "FakeSocksProxy.h"
#include "UdpPackets.h"
#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using communicate::TInAddr;
using communicate::TRecvPacket;
using communicate::TSockAddr;
using communicate::detail::Socks5Settings;
using communicate::detail::UdpChannel;
using Bytes = std::vector<std::uint8_t>;

const TInAddr kRelayLoopback = TInAddr::FromIPv4String("127.0.0.1");
constexpr const char* kRelayUser = "plimotest";
// Both the hash in the proxy's shadow file and the settings for the good login are made from this
// text, so the two cannot drift apart.
constexpr const char* kRelayPassword = "right-pass";

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before a proxy is started on it.
void WriteRelayFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// danted in the foreground on a free loopback port, from a configuration in
// its own folder. With "username" it runs in a private mount namespace over
// a passwd and shadow file of its own that hold one test account, so the
// machine's accounts are never touched (root only).
class DantedProxy {
public:
    // The port is chosen before the proxy starts, because it has to stand in the configuration
    // file.
    explicit DantedProxy(const std::string& method) : port_(test::closedPort()) {
        const bool root = ::geteuid() == 0;
        std::string config =
            "logoutput: stdout\n"
            "internal: 127.0.0.1 port = " +
            std::to_string(port_) +
            "\n"
            "external: 127.0.0.1\n"
            "clientmethod: none\n"
            "socksmethod: " +
            method + "\n";
        // Changing to other users takes root, so these lines are left out for an ordinary user.
        if (root) config += "user.privileged: root\nuser.unprivileged: nobody\n";
        config +=
            "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
            "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: udpassociate udpreply }\n"
            "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n";
        WriteRelayFile(folder_ / "danted.conf", config);
        const std::string danted = "danted -f " + (folder_ / "danted.conf").string();
        if (method == "username") {
            // Makes a SHA-512 crypt hash, the form a shadow file takes. The output ends in a
            // newline, which is cut off below so that it does not split the account's line.
            const std::string hash =
                test::runProcess({"openssl", "passwd", "-6", "-salt", "plimosalt", kRelayPassword}).output;
            WriteRelayFile(folder_ / "passwd",
                           "root:x:0:0:root:/root:/bin/sh\n"
                           "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n" +
                               std::string(kRelayUser) + ":x:4242:4242::/nonexistent:/bin/false\n");
            WriteRelayFile(folder_ / "shadow", "root:*:19000:0:99999:7:::\nnobody:*:19000:0:99999:7:::\n" +
                                                   std::string(kRelayUser) + ":" + hash.substr(0, hash.find('\n')) +
                                                   ":19000:0:99999:7:::\n");
            // The mounts are seen only inside the new namespace and vanish with it. unshare
            // replaces itself with sh, and exec replaces sh with danted, so the signal sent in the
            // destructor reaches danted itself and not a shell around it.
            process_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
                "unshare", "--mount", "sh", "-c",
                "mount --bind " + (folder_ / "passwd").string() + " /etc/passwd && mount --bind " +
                    (folder_ / "shadow").string() + " /etc/shadow && exec " + danted});
        } else {
            process_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{"sh", "-c", "exec " + danted});
        }
        // Holds the constructor until the proxy's log says that it runs. Tests must check
        // started() first and can print output() to show why it did not.
        started_ = process_->readUntil(" running");
    }

    ~DantedProxy() {
        // Its request children end with it when it ends on a signal of its own.
        process_->signal(SIGTERM);
        // The wait comes before the members are destroyed, so the configuration folder is still
        // there while the proxy shuts down.
        process_->waitForEnd(std::chrono::seconds(10));
    }

    bool started() const { return started_; }
    const std::string& output() const { return process_->output(); }

    Socks5Settings Settings(const std::string& user = "", const std::string& password = "") const {
        Socks5Settings settings;
        settings.type = 1;
        settings.proxyAddress = kRelayLoopback;
        settings.proxyPort = port_;
        settings.user = user;
        settings.password = password;
        return settings;
    }

private:
    // Declared before the process and so destroyed after it.
    test::TempDir folder_;
    int port_;
    std::unique_ptr<test::ChildProcess> process_;
    bool started_ = false;
};

// Two channels on loopback; packets are declared first so that they outlive
// the listener threads.
class Socks5RelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callbacks are set before the channels open, so no datagram can arrive while there is
        // nothing to take it.
        a_.SetRecvCallback(&aPackets_, &test::UdpPackets::OnPacket);
        b_.SetRecvCallback(&bPackets_, &test::UdpPackets::OnPacket);
        ASSERT_TRUE(a_.Open());
        ASSERT_TRUE(b_.Open());
    }

    /// What B receives of a check-32 frame that A sends it with `id`.
    std::optional<TRecvPacket> SendAToB(std::int64_t id) {
        if (!a_.SendChecked(kRelayLoopback, b_.GetPort(), id, ping_.data(), static_cast<std::int32_t>(ping_.size()))) {
            return std::nullopt;
        }
        return bPackets_.WaitFor([id](const TRecvPacket& packet) { return packet.packetId == id; });
    }

    // The zero byte in the middle would expose code that treats the message as a C string.
    const Bytes ping_ = {'p', 'i', 'n', 'g', 0, 1, 2};
    test::UdpPackets aPackets_;
    test::UdpPackets bPackets_;
    UdpChannel a_{0};
    UdpChannel b_{0};
};

TEST_F(Socks5RelayTest, DatagramsGoBothWaysThroughTheRelayUntilARelayFails) {
    DantedProxy proxy("none");
    ASSERT_TRUE(proxy.started()) << proxy.output();
    ASSERT_TRUE(a_.EnableSocks5Relay(proxy.Settings()));

    const auto atB = SendAToB(11);
    ASSERT_TRUE(atB) << "nothing came through the relay";
    EXPECT_EQ(atB->source.addr, kRelayLoopback);
    // All sockets share the loopback address, so only the port shows that the relay stood in
    // between.
    EXPECT_NE(atB->source.port, a_.GetPort()) << "the datagram came straight from A";
    EXPECT_EQ(test::Message(*atB), ping_);

    const Bytes pong = {'p', 'o', 'n', 'g'};
    // B answers to the relay's port that it saw as the source, not to A, so the answer has to come
    // back through the relay.
    ASSERT_TRUE(b_.SendChecked(atB->source.addr, atB->source.port, 12, pong.data(), 4));
    const auto atA = aPackets_.WaitFor([](const TRecvPacket& packet) { return packet.packetId == 12; });
    ASSERT_TRUE(atA) << "the answer did not come back through the relay";
    // A sees B as the source and not the relay, because the channel takes the sender from the
    // header the relay puts before the datagram.
    EXPECT_EQ(atA->source, (TSockAddr{kRelayLoopback, b_.GetPort()}));
    EXPECT_EQ(test::Message(*atA), pong);

    Socks5Settings nowhere = proxy.Settings();
    nowhere.proxyPort = test::closedPort();
    // A relay that cannot be reached also ends the one in use: the next datagram arrives from A's
    // own port.
    EXPECT_FALSE(a_.EnableSocks5Relay(nowhere));
    const auto bare = SendAToB(13);
    ASSERT_TRUE(bare) << "nothing arrived after the relay failed";
    EXPECT_EQ(bare->source, (TSockAddr{kRelayLoopback, a_.GetPort()}));
}

TEST_F(Socks5RelayTest, ATestConnectionLeavesTheChannelSendingBare) {
    DantedProxy proxy("none");
    ASSERT_TRUE(proxy.started()) << proxy.output();
    EXPECT_TRUE(a_.TestSocks5(proxy.Settings()));
    const auto atB = SendAToB(21);
    ASSERT_TRUE(atB);
    // The proxy accepted the test connection, yet the datagram still comes straight from A.
    EXPECT_EQ(atB->source, (TSockAddr{kRelayLoopback, a_.GetPort()}));

    Socks5Settings nowhere = proxy.Settings();
    nowhere.proxyPort = test::closedPort();
    EXPECT_FALSE(a_.TestSocks5(nowhere));
}

TEST_F(Socks5RelayTest, RefusedSettingsKeepTheRelayAndClosingTheChannelEndsTheAssociation) {
    // A plain socket plays the relay, so the test can read the datagram exactly as the channel
    // wraps it.
    const test::Fd relay(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_GE(relay.get(), 0);
    // Four hexadecimal digits and the closing zero; a port never needs more than four.
    char relayPort[5];
    std::snprintf(relayPort, sizeof relayPort, "%04x", test::LocalPort(relay.get()));
    // The port digits complete the association reply 05 00 00 01 7f000001; for port 8080 they
    // would be "1f90".
    test::FakeSocksProxy proxy({R"([["0500"], ["050000017f000001)" + std::string(relayPort) + R"("]])"});
    Socks5Settings settings;
    settings.type = 1;
    settings.proxyAddress = kRelayLoopback;
    settings.proxyPort = proxy.port();
    ASSERT_TRUE(a_.EnableSocks5Relay(settings));
    settings.type = 2;
    // Unlike a relay that fails to connect, settings of a refused type leave the current one in
    // place, which the datagram sent next proves.
    EXPECT_FALSE(a_.EnableSocks5Relay(settings));

    ASSERT_TRUE(
        a_.SendChecked(kRelayLoopback, b_.GetPort(), 41, ping_.data(), static_cast<std::int32_t>(ping_.size())));
    ASSERT_TRUE(test::Readable(relay.get())) << "nothing reached the relay";
    Bytes datagram(64);
    // recv gives -1 on failure; the clamp turns that into an empty datagram, which the size check
    // below reports.
    datagram.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::recv(relay.get(), datagram.data(), 64, 0))));
    const Bytes head = {0,
                        0,
                        0,
                        1,
                        127,
                        0,
                        0,
                        1,
                        static_cast<std::uint8_t>(b_.GetPort() >> 8),
                        static_cast<std::uint8_t>(b_.GetPort())};
    // Must stay an ASSERT, since the next line reads ten bytes from the start of the datagram.
    ASSERT_GT(datagram.size(), head.size());
    EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 10), head);
    // 10 bytes of SOCKS5 header, 13 that the channel's own frame adds and 7 of message make 30.
    EXPECT_EQ(datagram.size(), 10 + 13 + ping_.size());

    a_.Close();
    ASSERT_TRUE(proxy.Finished(0));
    // The association lives as long as its control connection, so closing the channel must close
    // that connection from the client's side.
    EXPECT_TRUE(proxy.ClientClosed(0));
}

TEST_F(Socks5RelayTest, UserAndPasswordAreCheckedByTheProxy) {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: danted checks accounts only when the test runs as root";
    DantedProxy proxy("username");
    ASSERT_TRUE(proxy.started()) << proxy.output();
    // The wrong password is tried on both entry points first, so the success that follows also
    // shows that a refused login does not block a later one.
    EXPECT_FALSE(a_.TestSocks5(proxy.Settings(kRelayUser, "wrong-pass")));
    EXPECT_FALSE(a_.EnableSocks5Relay(proxy.Settings(kRelayUser, "wrong-pass")));
    ASSERT_TRUE(a_.EnableSocks5Relay(proxy.Settings(kRelayUser, kRelayPassword)));
    const auto atB = SendAToB(31);
    ASSERT_TRUE(atB) << "nothing came through the relay";
    // A port other than A's shows that the datagram really passed through the relay after the
    // login.
    EXPECT_NE(atB->source.port, a_.GetPort());
}

}  // namespace
