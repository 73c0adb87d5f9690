// Each failure code a download reports, reached on the harness: resource
// servers and peers on loopback that stay silent, list too few or too many
// useless peers, refuse, disagree on the size, or an HTTP proxy in force.
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "AdapterFixture.h"
#include "HttpFileFixture.h"
#include "ManagerFixture.h"
#include "TraceLines.h"
#include "harness/TestPeer.h"
#include "support/ManualClockScope.h"
#include "support/Sockets.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Named: the test sources are compiled together.
namespace failure_codes_test {

using plimo_p2p::detail::CFtpManagerImpl;
using test::p2p::kFileHash;
using Listed = test::p2p::ListedPeer;
using test::p2p::PeerFaults;
using test::p2p::ServerReply;
using test::p2p::TestPeer;
using test::p2p::TestResourceServer;

constexpr std::int64_t kServedSize = 40000;

// What one case sets up before the file starts.
struct Rig {
    test::TempDir dir;
    std::string path = (dir / "song.mp3").string();
    TestResourceServer pcServer;
    TestResourceServer mobileServer;
    test::p2p::LoopbackClient client{pcServer.ServerList({44}) + mobileServer.ServerList({600})};
    std::vector<std::unique_ptr<TestPeer>> peers;
    std::shared_ptr<test::RecordingFileCallback> callback = std::make_shared<test::RecordingFileCallback>();
    CFtpManagerImpl manager;
    std::int64_t fileSize = kServedSize;
    std::vector<std::string> urls;

    Rig() { std::ofstream(path, std::ios::binary) << std::string(kServedSize, 'x'); }

    TestPeer& AddPeer(std::uint8_t nat, PeerFaults faults = {}) {
        peers.push_back(std::make_unique<TestPeer>(path, 1, nat, faults));
        return *peers.back();
    }
};

struct Case {
    const char* what;
    std::int32_t code;
    std::function<void(Rig&)> script;
    bool httpDead = false;
};

// `count` listed entries that all lead to one peer that never answers.
std::vector<Listed> UnansweringPeers(Rig& rig, std::int32_t count) {
    PeerFaults mute;
    mute.dropEvery = 1;
    const TestPeer& peer = rig.AddPeer(0, mute);
    std::vector<Listed> listed;
    for (std::int32_t i = 0; i < count; ++i) {
        Listed entry = peer.Listed();
        entry.id = 5000 + i;
        listed.push_back(entry);
    }
    return listed;
}

TEST(DownloadFailureCodesTest, EachCodeIsReachedOnce) {
    const Case cases[] = {
        {"rich lists of peers that never answer, up to the search limit", 1,
         [](Rig& rig) {
             plimo_p2p::P2PManagerParams limits;
             limits.searchCountLimit = 2;
             ASSERT_TRUE(rig.manager.SetParams(limits));
             rig.pcServer.Script(kFileHash, ServerReply::Peers(UnansweringPeers(rig, 50)));
         }},
        {"silent servers", 2, [](Rig& rig) { rig.pcServer.Script(kFileHash, ServerReply::Silence()); }},
        {"a poor list", 3,
         [](Rig& rig) {
             PeerFaults noFile;
             noFile.noFile = true;
             rig.pcServer.Script(kFileHash, ServerReply::Peers({rig.AddPeer(0, noFile).Listed()}));
         }},
        {"refusal 146", 11, [](Rig& rig) { rig.pcServer.Script(kFileHash, ServerReply::Status(146)); }},
        {"refusal 147", 12, [](Rig& rig) { rig.pcServer.Script(kFileHash, ServerReply::Status(147)); }},
        {"refusal 148", 16, [](Rig& rig) { rig.pcServer.Script(kFileHash, ServerReply::Status(148)); }},
        {"an HTTP proxy", 14,
         [](Rig& rig) {
             communicate::TProxyConfig proxy;
             proxy.type = 2;
             proxy.host = "127.0.0.1";
             proxy.port = 9;
             rig.client.Network().SetProxy(proxy);
             // Listed peers are never taken behind the proxy.
             rig.pcServer.Script(kFileHash, ServerReply::Peers({rig.AddPeer(0).Listed()}));
         }},
        {"a poor list and a URL that refuses every connection", 3,
         [](Rig& rig) {
             rig.urls = {"http://127.0.0.1:" + std::to_string(test::closedPort()) + "/song.mp3"};
             rig.pcServer.Script(kFileHash, ServerReply::Peers({}));
         },
         true},
        {"five peers, five sizes", 15,
         [](Rig& rig) {
             rig.fileSize = 0;
             std::vector<Listed> listed;
             for (std::int64_t error = 1; error <= 5; ++error) {
                 PeerFaults wrongSize;
                 wrongSize.sizeError = error;
                 listed.push_back(rig.AddPeer(0, wrongSize).Listed());
             }
             rig.pcServer.Script(kFileHash, ServerReply::Peers(listed));
         }},
    };
    test::ManualClockScope clock;
    test::TraceLines traces;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_TRUE(rig.pcServer.Opened() && rig.mobileServer.Opened());
        rig.client.Network().SetNatType(0);
        c.script(rig);
        for (const auto& peer : rig.peers) ASSERT_TRUE(peer->Opened());
        rig.manager.SetNetwork(&rig.client.Network());
        ASSERT_TRUE(rig.manager.Start());

        plimo_p2p::P2PFileParams params;
        params.hash = kFileHash;
        params.primaryFamily = 1;
        params.downloadKind = 1;
        params.fileSize = rig.fileSize;
        params.urls = rig.urls;
        params.callback = rig.callback;
        std::int32_t id = 0;
        ASSERT_TRUE(rig.manager.AddDownloadFile(params, id));
        rig.manager.StartFile(id);
        const bool failed = test::waitUntil([&] {
            clock.advance(0.5);
            return !test::FinishWorkerCycle(rig.manager, id) || !rig.callback->Fails().empty();
        });
        ASSERT_TRUE(failed);
        // Five more minutes find the failure again; it is not told again.
        for (int i = 0; i < 12; ++i) {
            clock.advance(30);
            ASSERT_TRUE(test::FinishWorkerCycle(rig.manager, id));
        }
        const auto fails = rig.callback->Fails();
        ASSERT_EQ(fails.size(), 1U);
        EXPECT_EQ(fails[0].first, c.code);
        EXPECT_EQ(fails[0].second, c.httpDead);
    }
    EXPECT_TRUE(traces.Contains("Can't p2p by HTTP Proxy"));
}

}  // namespace failure_codes_test
