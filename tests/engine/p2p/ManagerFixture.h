#pragma once

#include "engine/net/network/Network.h"
#include "engine/net/udp/UdpChannel.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "../net/NetworkPeers.h"
#include "support/Gate.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test {

/// A file record whose hash is `seed` repeated, with the given URLs.
inline plimo_p2p::P2PFileParams ManagerFileParams(std::uint8_t seed, std::vector<std::string> urls,
                                                  std::int64_t size = 0) {
    plimo_p2p::P2PFileParams params;
    params.hash.fill(seed);
    params.urls = std::move(urls);
    params.fileSize = size;
    params.downloadKind = 1;
    return params;
}

/// A network on loopback, not started yet.
inline std::unique_ptr<communicate::Network> LoopbackNetwork(FixedApp& app) {
    auto network = std::make_unique<communicate::Network>(&app);
    std::int32_t port = 0;
    {
        communicate::detail::UdpChannel probe(0);
        if (probe.Open()) port = probe.GetPort();
    }
    network->SetConfig({port, "", PackedServerList(";44:127.0.0.1:9")});
    network->SetAddressFamilyMode(2);
    return network;
}

/// The same, started and waited for: the manager's worker runs its cycles
/// only once the network says it is started.
inline std::unique_ptr<communicate::Network> StartedLoopbackNetwork(FixedApp& app) {
    auto network = LoopbackNetwork(app);
    EXPECT_TRUE(network->Start());
    EXPECT_TRUE(waitUntil([&] { return network->IsStarted(); })) << "the network did not start";
    return network;
}

/// Waits until the worker has run a whole cycle after the call: a task
/// posted to a live file runs in the file-task step of one cycle, so a
/// second one runs only after that cycle ended. False when file `id` is
/// gone or stopped, or the worker does not run.
inline bool FinishWorkerCycle(plimo_p2p::detail::CFtpManagerImpl& manager, std::int32_t id) {
    for (int round = 0; round < 2; ++round) {
        auto ran = std::make_shared<Gate>();
        manager.PostToFile(id, [ran] { ran->open(); });
        if (!ran->wait()) return false;
    }
    return true;
}

}  // namespace test
