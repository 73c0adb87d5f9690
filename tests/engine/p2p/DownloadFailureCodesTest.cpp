// Each failure code a download reports, reached on the harness: resource
// servers and peers on loopback that stay silent, list too few or too many
// useless peers, refuse, disagree on the size, or an HTTP proxy in force.
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/source/DownloadSource.h"

#include "AdapterFixture.h"
#include "HttpFileFixture.h"
#include "ManagerFixture.h"
#include "TraceLines.h"
#include "harness/TestPeer.h"
#include "support/Gate.h"
#include "support/ManualClockScope.h"
#include "support/Sockets.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Named: the test sources are compiled together.
namespace failure_codes_test {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using plimo_p2p::detail::DownloadSource;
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

    // Whether the PC server answers the file's searches; the mobile server
    // is never scripted, so it never does.
    bool pcServerAnswers = false;

    Rig() { std::ofstream(path, std::ios::binary) << std::string(kServedSize, 'x'); }

    void Serve(ServerReply reply) {
        pcServerAnswers = reply.kind != ServerReply::Kind::kSilence;
        pcServer.Script(kFileHash, std::move(reply));
    }

    TestPeer& AddPeer(std::uint8_t nat, PeerFaults faults = {}) {
        peers.push_back(std::make_unique<TestPeer>(path, 1, nat, faults));
        if (faults.dropEvery != 1) answeringPorts.insert(static_cast<std::uint16_t>(peers.back()->Port()));
        return *peers.back();
    }

    // Whether file `id` waits on nothing but its timers: every search sent to
    // a server that answers has had its answer taken in, and no session that
    // has asked a peer that answers still waits for the answer. Moving the
    // clock before that would let a slow machine time out exchanges that the
    // case never meant to fail.
    bool WaitsOnlyOnTimers(std::int32_t id) {
        DownloadFile* file = nullptr;
        manager.WithFile(id, [&](DownloadFile& found) { file = &found; });
        if (file == nullptr) return false;
        // Shared with the worker's task, which may outlive a wait that gives up.
        struct Reading {
            test::Gate done;
            bool waitsOnTimers = true;
        };
        auto reading = std::make_shared<Reading>();
        manager.PostToFile(id, [file, reading, searchAnswered = pcServerAnswers, ports = answeringPorts] {
            const auto& search = file->GetSearch(1);
            if (searchAnswered && search.GetAnswered() < search.GetSent()) reading->waitsOnTimers = false;
            const auto& sources = file->GetSources();
            for (std::int32_t i = 0; i < sources.CountConnecting(); ++i) {
                const DownloadSource* session = sources.GetConnecting(i);
                const bool connecting = session->GetState() == DownloadSource::kConnectingDirect ||
                                        session->GetState() == DownloadSource::kConnectingByRelay;
                // Before its first attempt a session waits on its timer.
                const bool asked = session->GetAttempts() > 0;
                if (connecting && asked && ports.contains(session->GetPeer().port)) reading->waitsOnTimers = false;
            }
            reading->done.open();
        });
        return reading->done.wait() && reading->waitsOnTimers;
    }

private:
    std::set<std::uint16_t> answeringPorts;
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
             rig.Serve(ServerReply::Peers(UnansweringPeers(rig, 50)));
         }},
        {"silent servers", 2, [](Rig& rig) { rig.Serve(ServerReply::Silence()); }},
        {"a poor list", 3,
         [](Rig& rig) {
             PeerFaults noFile;
             noFile.noFile = true;
             rig.Serve(ServerReply::Peers({rig.AddPeer(0, noFile).Listed()}));
         }},
        {"refusal 146", 11, [](Rig& rig) { rig.Serve(ServerReply::Status(146)); }},
        {"refusal 147", 12, [](Rig& rig) { rig.Serve(ServerReply::Status(147)); }},
        {"refusal 148", 16, [](Rig& rig) { rig.Serve(ServerReply::Status(148)); }},
        {"an HTTP proxy", 14,
         [](Rig& rig) {
             communicate::TProxyConfig proxy;
             proxy.type = 2;
             proxy.host = "127.0.0.1";
             proxy.port = 9;
             rig.client.Network().SetProxy(proxy);
             // Listed peers are never taken behind the proxy.
             rig.Serve(ServerReply::Peers({rig.AddPeer(0).Listed()}));
         }},
        {"a poor list and a URL that refuses every connection", 3,
         [](Rig& rig) {
             rig.urls = {"http://127.0.0.1:" + std::to_string(test::closedPort()) + "/song.mp3"};
             rig.Serve(ServerReply::Peers({}));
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
             rig.Serve(ServerReply::Peers(listed));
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
            if (!rig.callback->Fails().empty()) return true;
            if (!rig.WaitsOnlyOnTimers(id)) return false;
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
