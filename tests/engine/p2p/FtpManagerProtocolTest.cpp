// The engine's peer-to-peer protocol against the real manager and its
// worker: one file is registered, started, asked for statistics and stopped.
// No peer exists yet, so the file only runs.
#include "engine/download/protocol/DownProtocolP2P.h"
#include "engine/net/common/Hex.h"
#include "engine/p2p/manager/CFtpManager.h"

#include "ManagerFixture.h"

#include <gtest/gtest.h>

namespace {

// 32 hex digits for the 16 bytes of the hash. The protocol takes the text, while RoundParams
// decodes it for the manager.
constexpr char kRoundHash[] = "00112233445566778899aabbccddeeff";
constexpr char kRoundUrl[] = "http://cdn.example/round.mp3";

// A listener that ignores events and byte counts. OpenStream agrees without touching its argument,
// so the round is not refused on the task's side.
class RoundTask final : public engine::DownProtocolCallback {
public:
    void OnEvent(const engine::DownProtocolEventInfo&) override {}
    void AddBytes(std::int64_t) override {}
    bool OpenStream(int*) override { return true; }
};

// Only the hash is filled in, which is enough for FindFile to meet the file that the protocol
// registered from the same text.
plimo_p2p::P2PFileParams RoundParams() {
    plimo_p2p::P2PFileParams params;
    const std::string bytes = HexDecode(kRoundHash);
    std::copy(bytes.begin(), bytes.end(), params.hash.begin());
    return params;
}

TEST(FtpManagerProtocolTest, AddStartStatisticsStopRound) {
    test::FixedApp app;
    // Declared outside the inner block because the manager holds a plain pointer to it. The block
    // ends the protocol, the pool and the manager first.
    const auto network = test::StartedLoopbackNetwork(app);
    {
        plimo_p2p::CFtpManager manager;
        manager.SetNetwork(network.get());
        plimo_p2p::P2PManagerParams params = manager.GetParams();
        params.peerLimit = 6;
        ASSERT_TRUE(manager.SetParams(params));
        manager.SetFirstByteSetting(40960);
        ASSERT_TRUE(manager.Start());

        engine::TaskPool pool(1);
        auto protocol = std::make_shared<engine::DownProtocolP2P>(std::vector<std::string>{kRoundUrl}, "", kRoundHash,
                                                                  2, 1, 4, 320000, "mp3", manager, pool);
        auto task = std::make_shared<RoundTask>();
        protocol->SetCallback(task);
        ASSERT_TRUE(protocol->Start(4096, 0, false));
        // FindFile gives the id of a registered file, starting at 1, and -1 for one that is not
        // registered.
        EXPECT_EQ(manager.FindFile(RoundParams()), 1);

        engine::DownProtocolStatistics record;
        protocol->Stop(&record);
        EXPECT_EQ(record.name, "p2p_statistics");
        ASSERT_TRUE(record.data);
        // The data is untyped, so its name is checked first. The cast shares ownership, which
        // keeps the statistics valid after the file has left the manager.
        const auto statistics = std::static_pointer_cast<plimo_p2p::TDownloadStatistics>(record.data);
        EXPECT_EQ(statistics->networkSelection, 2) << "the source given to the protocol";
        EXPECT_FALSE(statistics->noUrls);
        EXPECT_EQ(manager.FindFile(RoundParams()), -1) << "stopped";

        // Registered again, the file gets a new id and the stop finds it.
        ASSERT_TRUE(protocol->Start(4096, 0, false));
        EXPECT_EQ(manager.FindFile(RoundParams()), 2);
        // Passing no record is allowed: the file is stopped and removed in the same way.
        protocol->Stop(nullptr);
        EXPECT_EQ(manager.FindFile(RoundParams()), -1);
    }
}

}  // namespace
