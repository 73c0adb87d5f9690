// The factory's choice of protocol against a real network object, with the
// scripted manager behind the peer-to-peer protocols it builds.
#include "engine/download/protocol/DownProtocolHttp.h"
#include "engine/download/protocol/ProtocolFactory.h"
#include "engine/net/common/Log.h"
#include "engine/net/http/THttpProxy.h"
#include "engine/net/network/Network.h"

#include "../net/NetworkPeers.h"
#include "support/ScriptedFtpManager.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using engine::ProtocolFactory;

constexpr char kFactoryHash[] = "00112233445566778899aabbccddeeff";
constexpr char kFactoryHttpUrl[] = "http://cdn.example/song.mp3";
constexpr char kFactoryP2pUrl[] = "p2p://00112233445566778899aabbccddeeff";

enum class Made { kNone, kHttp, kP2p };

class FactoryTest : public testing::Test {
protected:
    // Host and port are the same for both proxy types, so a case with a proxy differs from one
    // without by the type alone.
    void SetProxy(std::int32_t type) {
        communicate::THttpProxy proxy;
        proxy.type = type;
        proxy.host = "127.0.0.1";
        proxy.port = 3128;
        network_.SetHttpProxy(proxy);
    }
    // Null is sorted out before GetKind is called. Kind 2 counts as peer-to-peer and every other
    // kind as HTTP.
    static Made KindOf(const std::shared_ptr<engine::IDownProtocol>& protocol) {
        if (!protocol) return Made::kNone;
        return protocol->GetKind() == 2 ? Made::kP2p : Made::kHttp;
    }
    /// The URL list a peer-to-peer protocol registers with.
    std::vector<std::string> RegisteredUrls(const std::shared_ptr<engine::IDownProtocol>& protocol) {
        // The URLs are read back from the last parameters the manager was given, so the protocol
        // has to start first, with no other start in between.
        EXPECT_TRUE(protocol->Start(0, 0, false));
        protocol->Stop(nullptr);
        return manager_.LastParams()->urls;
    }

    // Declaration order matters: the network is built from the app, and the factory from the
    // network, manager and pool. Declared last, the factory is also destroyed first.
    test::FixedApp app_;
    communicate::Network network_{&app_};
    test::ScriptedFtpManager manager_;
    engine::TaskPool pool_{1};
    ProtocolFactory factory_{network_, manager_, pool_};
};

// States 0 and 1 allow peer-to-peer and leave both flags down, even with a 2G WAP name. In state 2
// the name sets the flags, and name and policy together decide the permission.
TEST_F(FactoryTest, NetworkStateDecidesWapTwoGAndPeerToPeer) {
    struct Case {
        std::int32_t state;
        const char* name;
        std::int32_t policy;
        bool wap, is2G, allowed;
    };
    // A higher policy does not simply allow more: 3 accepts the empty name but refuses 3g, which 1
    // accepts. A 2g entry is refused under policy 1 even behind a 4g one. Letter case does not
    // count, and the WAP flag needs something in front of wap: xwap sets it, wap alone does not.
    for (const Case& c : {Case{0, "", 0, false, false, true}, Case{1, "net:2g,cmwap", 0, false, false, true},
                          Case{2, "", 3, false, false, true}, Case{2, "", 0, false, false, false},
                          Case{2, "net:3g,", 3, false, false, false}, Case{2, "net:3g,", 1, false, false, true},
                          Case{2, "NET:3G,uniwap", 1, true, false, true}, Case{2, "net:4g,", 2, false, false, true},
                          Case{2, "net:4g,", 0, false, false, false}, Case{2, "net:2g,cmwap", 1, true, true, false},
                          Case{2, "net:4g,net:2g,", 1, false, true, false}, Case{2, "wap", 3, false, false, false},
                          Case{2, "xwap", 3, true, false, false}, Case{2, "wifi", 3, false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.state) + " '" + c.name + "' policy " + std::to_string(c.policy));
        factory_.SetMobileP2pPolicy(c.policy);
        factory_.SetNetworkState(2, "net:2g,cmwap");  // the flags of a state before must not linger
        factory_.SetNetworkState(c.state, c.name);
        EXPECT_EQ(factory_.IsWap(), c.wap);
        EXPECT_EQ(factory_.Is2G(), c.is2G);
        EXPECT_EQ(factory_.IsP2pAllowed(), c.allowed);
    }
}

TEST_F(FactoryTest, CreateProtocolChoosesByUrlsHashProxyAndPolicy) {
    struct Case {
        const char* label;
        std::vector<std::string> urls;
        const char* hash;
        std::int32_t source;
        bool speedUp, proxy, allowed;
        Made made;
    };
    // With a hash and nothing against it, peer-to-peer wins over HTTP. Where it is ruled out, an
    // HTTP URL in the list is the fallback, and a list without one yields no protocol. Speed-up
    // turns only the list with an HTTP URL away from peer-to-peer.
    const std::vector<Case> cases{
        {"empty list with a hash", {}, kFactoryHash, 1, false, false, true, Made::kP2p},
        {"HTTP with a hash", {kFactoryHttpUrl}, kFactoryHash, 1, false, false, true, Made::kP2p},
        {"HTTP with speed-up", {kFactoryHttpUrl}, kFactoryHash, 1, true, false, true, Made::kHttp},
        {"pure list ignores speed-up", {kFactoryP2pUrl}, kFactoryHash, 1, true, false, true, Made::kP2p},
        {"pure list behind an HTTP proxy", {kFactoryP2pUrl}, kFactoryHash, 1, false, true, true, Made::kNone},
        {"HTTP behind an HTTP proxy", {kFactoryHttpUrl}, kFactoryHash, 1, false, true, true, Made::kHttp},
        {"HTTP without a hash", {kFactoryHttpUrl}, "", 1, false, false, true, Made::kHttp},
        {"empty list without a hash", {}, "", 1, false, false, true, Made::kNone},
        {"peer-to-peer not allowed", {kFactoryHttpUrl}, kFactoryHash, 1, false, false, false, Made::kHttp},
        {"pure list not allowed", {}, kFactoryHash, 1, false, false, false, Made::kNone},
        {"source 2 without permission", {kFactoryHttpUrl}, kFactoryHash, 2, false, false, true, Made::kHttp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one network and factory, so proxy and state are set again for each;
        // otherwise the proxy of one case would decide the next.
        SetProxy(c.proxy ? communicate::THttpProxy::kHttp : communicate::THttpProxy::kNone);
        factory_.SetMobileP2pPolicy(0);
        // With policy 0, state 2 and an empty name refuse peer-to-peer, while state 1 allows it.
        factory_.SetNetworkState(c.allowed ? 1 : 2, "");
        const auto protocol = factory_.CreateProtocol(c.urls, "hints", "mp3", c.hash, c.source, 1, c.speedUp, 0, 0);
        // Fatal on a mismatch, because the URL check below uses the protocol without testing for
        // null.
        ASSERT_EQ(KindOf(protocol), c.made);
        if (c.made == Made::kP2p) {
            // An empty list is replaced by one URL made from the hash; a list with entries is
            // passed on unchanged.
            EXPECT_EQ(RegisteredUrls(protocol),
                      c.urls.empty() ? std::vector<std::string>{std::string("p2p://") + kFactoryHash} : c.urls);
        }
    }
}

TEST_F(FactoryTest, CreateProtocolLogsItsDecision) {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The callback writes to locals of this test by reference, so it has to be taken out again
    // before they go. An empty tag shows as two bars side by side.
    common::SetLogCallback([&](std::string_view message, std::string_view tag, std::uint8_t level) {
        const std::lock_guard lock(mutex);
        lines.push_back(std::string(message) + "|" + std::string(tag) + "|" + std::to_string(level));
        return 0;
    });
    factory_.SetNetworkState(1, "");
    factory_.CreateProtocol({kFactoryHttpUrl}, "", "mp3", kFactoryHash, 2, 1, true, 0, 0);
    // This call must add no line: the single expected line belongs to CreateProtocol above, where
    // source 2 gives bCannotUseP2p:1.
    factory_.CreateP2pProtocol("mp3", kFactoryHash, 1, 1, 0, 0);
    common::SetLogCallback({});
    const std::lock_guard lock(mutex);
    EXPECT_EQ(lines, std::vector<std::string>{"engine:factory-create:bCannotUseP2p:1 purep2p:0 bhttpproxy:0 "
                                              "speedup:1 hash:00112233445566778899aabbccddeeff source:2||0"});
}

TEST_F(FactoryTest, SingleProtocolOperationsRefuseWhatTheyCannotServe) {
    factory_.SetNetworkState(1, "");
    EXPECT_EQ(KindOf(factory_.CreateHttpProtocol({}, "", "mp3")), Made::kNone);
    // The same two URLs in both orders: the first entry decides whether the list is served over
    // HTTP.
    EXPECT_EQ(KindOf(factory_.CreateHttpProtocol({kFactoryP2pUrl, kFactoryHttpUrl}, "", "mp3")), Made::kNone);
    EXPECT_EQ(KindOf(factory_.CreateHttpProtocol({kFactoryHttpUrl, kFactoryP2pUrl}, "", "mp3")), Made::kHttp);

    const auto p2p = factory_.CreateP2pProtocol("mp3", kFactoryHash, 1, 1, 0, 0);
    ASSERT_EQ(KindOf(p2p), Made::kP2p);
    EXPECT_TRUE(RegisteredUrls(p2p).empty()) << "the peer-to-peer-only protocol starts without URLs";
    EXPECT_EQ(KindOf(factory_.CreateP2pProtocol("mp3", "", 1, 1, 0, 0)), Made::kNone);
    EXPECT_EQ(KindOf(factory_.CreateP2pProtocol("mp3", kFactoryHash, 2, 1, 0, 0)), Made::kNone);
    SetProxy(communicate::THttpProxy::kHttp);
    EXPECT_EQ(KindOf(factory_.CreateP2pProtocol("mp3", kFactoryHash, 1, 1, 0, 0)), Made::kNone);
    // The proxy is removed again so that the last refusal can come only from the network state.
    SetProxy(communicate::THttpProxy::kNone);
    factory_.SetNetworkState(2, "net:3g,");
    EXPECT_EQ(KindOf(factory_.CreateP2pProtocol("mp3", kFactoryHash, 1, 1, 0, 0)), Made::kNone);
}

TEST_F(FactoryTest, HttpProtocolsFollowTheWapFlag) {
    // The agent set here is expected as the prefix of both protocols' agents; what follows it
    // tells the WAP form from the plain one.
    network_.SetUserAgent("A");
    factory_.SetNetworkState(2, "cmwap");
    const auto wap =
        std::dynamic_pointer_cast<engine::DownProtocolHttp>(factory_.CreateHttpProtocol({kFactoryHttpUrl}, "", "mp3"));
    ASSERT_TRUE(wap);
    EXPECT_TRUE(wap->UserAgent().starts_with("A-DownloadRangeBlock"));
    // State 1 drops the WAP flag for protocols created from now on.
    factory_.SetNetworkState(1, "");
    const auto plain =
        std::dynamic_pointer_cast<engine::DownProtocolHttp>(factory_.CreateHttpProtocol({kFactoryHttpUrl}, "", "mp3"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->UserAgent().starts_with("A-DownloadRangeNotBlock"));
}

TEST_F(FactoryTest, OnlineAndWakeGoToTheNetwork) {
    // The factory is told nothing here, so its answer has to come from the network at the time of
    // the call.
    network_.SetOnline(0);
    EXPECT_FALSE(factory_.IsOnline());
    network_.SetOnline(1);
    EXPECT_TRUE(factory_.IsOnline());
    factory_.Wake();  // must be safe on a network that has not started
}

}  // namespace
