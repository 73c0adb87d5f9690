#pragma once

#include "engine/p2p/packet/TResponseBlockData.h"
#include "engine/p2p/packet/TResponseSetSumID.h"
#include "engine/p2p/packet/TResponseSourceInfo.h"

#include <cstdint>

namespace plimo_p2p::detail {

/// Where the message adapters deliver what resource servers and peers sent.
///
/// Thread contract: called on the network's receive thread. Each operation
/// only queues its record for the manager's worker; none blocks for long.
class IP2PDownloaderCallback {
public:
    /// A source list of a resource server.
    virtual void OnReceiveSeaFile(const TResponseSourceInfo& info) = 0;
    /// A peer's connect reply and when it arrived (`common::GetTickCount`).
    virtual void OnReceiveCheckSum(const TResponseSetSumID& reply, std::uint32_t receiveTime) = 0;
    /// A block a peer sent; `flag` is 0 from the adapters.
    virtual void OnReceivePushResponse(std::uint8_t flag, TResponseBlockData record) = 0;

protected:
    /// Nobody deletes the manager through this interface.
    ~IP2PDownloaderCallback() = default;
};

}  // namespace plimo_p2p::detail
