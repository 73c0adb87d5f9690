/*
 * Joins a manager to a started client network on loopback and reads what a test server receives
 * from it. SetNetwork must come first: until then Transmit fails, and afterwards both adapters can
 * send queries and relayed data goes out. Destroying the manager must undo this while the network
 * keeps running.
 */
#include "AdapterFixture.h"

#include "engine/p2p/manager/CFtpManagerImpl.h"
#include "harness/Messages.h"

#include <gtest/gtest.h>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using test::p2p::kFileHash;

TEST(FtpManagerWiringTest, SetNetworkGivesTheAdaptersTheirNetworkAndTheManagerItsRelay) {
    test::p2p::TestResourceServer server;
    ASSERT_TRUE(server.Opened());
    test::p2p::LoopbackClient client(server.ServerList());
    CFtpManagerImpl manager;
    const std::uint8_t data[] = {42, 0, 1};
    EXPECT_FALSE(manager.Transmit(server.Address(), static_cast<std::uint16_t>(server.Port()), 1, data, 3))
        << "no relay before the network";

    manager.SetNetwork(&client.Network());
    EXPECT_EQ(manager.GetAdapter(1).GetFamily(), 1);
    EXPECT_EQ(manager.GetAdapter(2).GetFamily(), 2);
    EXPECT_TRUE(manager.GetAdapter(1).SendSourceQuery(1, -1, kFileHash, false, 0, 3, true));
    EXPECT_TRUE(manager.GetAdapter(2).SendSourceQuery(1, -1, kFileHash, false, 0, 3, true));
    EXPECT_TRUE(server.WaitFor(257));
    EXPECT_TRUE(server.WaitFor(600));

    // The same call as before SetNetwork, now with peer 9: it arrives wrapped in message 305,
    // which carries that 9 as its target.
    EXPECT_TRUE(manager.Transmit(server.Address(), static_cast<std::uint16_t>(server.Port()), 9, data, 3));
    const auto frame = server.WaitFor(305);
    ASSERT_TRUE(frame);
    EXPECT_EQ(test::p2p::ReadRelayFrame(frame->bytes)->targetPeerId, 9u);
}

TEST(FtpManagerWiringTest, DestructionTakesTheHandlersOffTheNetwork) {
    test::p2p::TestResourceServer server;
    ASSERT_TRUE(server.Opened());
    test::p2p::LoopbackClient client(server.ServerList());
    test::p2p::RecordingCallback recorder;
    // Declared outside the inner block, so it outlives the manager, and after the client and
    // recorder, so it is destroyed before both.
    plimo_p2p::detail::ProtocolAdapter witness(2);
    {
        CFtpManagerImpl manager;
        manager.SetNetwork(&client.Network());
        // Registered after the manager's, so it hears each message last.
        witness.Attach(&client.Network());
        witness.SetCallback(&recorder);
    }
    // A handler left behind would run on a freed adapter here.
    const test::p2p::ConnectAnswer answer{kFileHash, 1, 10, 2, 0, "x", false};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(server.SendTo(client.Address(), test::p2p::BuildReply2003(answer)));
    // Since the witness hears each message last, three counted messages mean that dispatch has
    // already passed the place of the manager's handlers.
    EXPECT_TRUE(recorder.WaitForCount(3));
}

}  // namespace
