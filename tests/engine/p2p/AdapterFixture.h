/*
 * Gives the tests a sink that records adapter callbacks, parameters for one fixed download, and a
 * running network client on loopback. Each callback is flattened into one `Delivery` and appended
 * to a shared list; a test causes traffic, waits with `WaitForCount`, then inspects the snapshot
 * from `Deliveries`. `LoopbackClient` blocks in its constructor until the network reports itself
 * started or the wait gives up, so a test can read its address straight afterwards.
 */
#pragma once

#include "engine/net/network/Network.h"
#include "engine/p2p/adapter/IP2PDownloaderCallback.h"
#include "engine/p2p/adapter/ProtocolAdapter.h"
#include "engine/p2p/common/P2PFileParams.h"
#include "harness/TestResourceServer.h"

#include "../net/NetworkPeers.h"
#include "support/RecordedCalls.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test::p2p {

/// One call of `IP2PDownloaderCallback`.
struct Delivery {
    // Tells which other fields mean something: `kSeaFile` fills `status`, `replyValue`, `family`
    // and `list`, `kCheckSum` fills `reply` and `receiveTime`, and `kPush` fills `flag` and
    // `block`. The rest keep their defaults.
    enum class Kind { kSeaFile, kCheckSum, kPush };
    Kind kind = Kind::kSeaFile;
    std::uint16_t status = 0;
    std::uint32_t replyValue = 0;
    std::uint8_t family = 0;
    std::uint32_t receiveTime = 0;
    std::uint8_t flag = 0;
    plimo_p2p::detail::TResponseSetSumID reply;
    plimo_p2p::detail::TResponseBlockData block;
    plimo_p2p::detail::TResponseSourceInfo list;
};

/// Records every delivery, in order.
class RecordingCallback final : public plimo_p2p::detail::IP2PDownloaderCallback {
public:
    void OnReceiveSeaFile(const plimo_p2p::detail::TResponseSourceInfo& info) override {
        Delivery d;
        d.kind = Delivery::Kind::kSeaFile;
        d.status = info.status;
        d.replyValue = info.replyValue;
        d.family = info.family;
        d.list = info;
        Add(std::move(d));
    }
    void OnReceiveCheckSum(const plimo_p2p::detail::TResponseSetSumID& reply, std::uint32_t receiveTime) override {
        Delivery d;
        d.kind = Delivery::Kind::kCheckSum;
        d.reply = reply;
        d.receiveTime = receiveTime;
        Add(std::move(d));
    }
    void OnReceivePushResponse(std::uint8_t flag, plimo_p2p::detail::TResponseBlockData record) override {
        Delivery d;
        d.kind = Delivery::Kind::kPush;
        d.flag = flag;
        d.block = std::move(record);
        Add(std::move(d));
    }

    std::vector<Delivery> Deliveries() { return deliveries_.snapshot(); }
    bool WaitForCount(std::size_t count) { return deliveries_.waitForCount(count); }

private:
    void Add(Delivery d) { deliveries_.add(std::move(d)); }
    RecordedCalls<Delivery> deliveries_;
};

inline const Hash kFileHash = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                               0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
/// The low half is negative as a 32-bit value.
inline constexpr std::int64_t kCounterBase = 0x180000001LL;

/// A download of the test file of `size`, searched for in the short form
/// among the peers of `primaryFamily`.
inline plimo_p2p::P2PFileParams TestFileParams(std::int32_t primaryFamily, std::int64_t size) {
    // The callback is left unset, so a caller that wants to hear of the download sets it on the
    // result before adding the file.
    plimo_p2p::P2PFileParams params;
    params.hash = kFileHash;
    params.shortSearchForm = true;
    params.primaryFamily = primaryFamily;
    params.downloadKind = 1;
    params.fileSize = size;
    return params;
}

/// A started network on 127.0.0.1 whose server list names `server`, with
/// an app of fixed values.
class LoopbackClient {
public:
    explicit LoopbackClient(const std::string& plainServerList) : app_(kCounterBase) {
        network_ = std::make_unique<communicate::Network>(&app_);
        // An empty list is passed on as an empty string and is not packed.
        network_->SetConfig({FreePort(), "", plainServerList.empty() ? "" : PackedServerList(plainServerList)});
        network_->SetAddressFamilyMode(2);
        EXPECT_TRUE(network_->Start());
        EXPECT_TRUE(waitUntil([&] { return network_->IsStarted(); })) << "the network did not start";
    }

    communicate::Network& Network() { return *network_; }
    communicate::TSockAddr Address() const {
        return {communicate::TInAddr::FromIPv4String("127.0.0.1"), network_->GetLocalPort()};
    }

private:
    static std::int32_t FreePort() {
        communicate::detail::UdpChannel probe(0);
        // Gives 0 when the probe cannot open. Otherwise the probe is destroyed on return, before
        // the network is configured with its port number.
        return probe.Open() ? probe.GetPort() : 0;
    }
    // Declared before the network, which is given a pointer to it, so it is built first and
    // destroyed last.
    FixedApp app_;
    std::unique_ptr<communicate::Network> network_;
};

}  // namespace test::p2p
