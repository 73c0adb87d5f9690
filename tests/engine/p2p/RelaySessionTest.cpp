/*
 * Drives one relayed session from its source list through a real adapter to a loopback relay
 * server, under a manual clock. A CheckTimeouts call can make the session ask the host for a
 * call-me; the host records the request, passes it to the adapter and returns the code that the
 * session puts in its trace line. At the end the trace lines and the host's recorded calls are
 * compared, both in order.
 */
#include "AdapterFixture.h"

#include "engine/net/common/TickCount.h"
#include "engine/p2p/adapter/ProtocolAdapter.h"
#include "engine/p2p/source/DownloadSourceList.h"
#include "harness/Messages.h"
#include "harness/TestPeer.h"

#include "RecordingSessionHost.h"
#include "TraceLines.h"
#include "file/TickControl.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using plimo_p2p::detail::CallMeTarget;
using plimo_p2p::detail::DownloadSource;
using plimo_p2p::detail::DownloadSourceList;
using plimo_p2p::detail::ProtocolAdapter;
using test::p2p::kFileHash;

constexpr std::int64_t kFileSize = 3000;
// What the host reports when the adapter could not hand a call-me on.
constexpr std::int32_t kNotSent = 1;

// Sends call-mes through the real second-family adapter to the relay.
class RelayHost final : public test::p2p::RecordingSessionHost {
public:
    RelayHost(ProtocolAdapter& adapter, communicate::TSockAddr relay) : adapter_(adapter), relay_(relay) {}

    // The base class runs first so that the call is recorded whatever the adapter answers. Its own
    // return value is dropped: the adapter's answer decides the result.
    std::int32_t SendCallMe(DownloadSource& session) override {
        RecordingSessionHost::SendCallMe(session);
        CallMeTarget target;
        target.address = session.GetPeer().addr;
        // The cast keeps the lower 32 bits of the id: 0x100000007 would go out as 7.
        target.peerId = static_cast<std::uint32_t>(session.GetPeer().peerId);
        target.relay = relay_;
        return adapter_.SendCallMe(0, 0, kFileHash, kFileSize, session.GetPeer().port, target) ? kNotSent : 0;
    }

private:
    // Held by reference, so the adapter has to outlive the host; the relay address is a copy.
    ProtocolAdapter& adapter_;
    const communicate::TSockAddr relay_;
};

// A second-family peer behind a relay is reached only through a send hook,
// which nothing installs: its session asks the relay three times, hears
// nothing and is dropped.
TEST(RelaySessionTest, ASecondFamilyPeerBehindTheRelayTimesOutAfterThreeCallMes) {
    test::ManualClockScope clock;
    test::TraceLines trace;
    test::TempDir dir;
    const std::string path = (dir / "song.mp3").string();
    std::ofstream(path, std::ios::binary) << std::string(kFileSize, 'x');
    test::p2p::TestResourceServer relay;
    ASSERT_TRUE(relay.Opened());
    test::p2p::LoopbackClient client(relay.ServerList());
    ProtocolAdapter adapter(2);
    adapter.Attach(&client.Network());
    test::p2p::TestPeer peer(path, 2, 3);

    RelayHost host(adapter, relay.Address());
    DownloadSourceList lists;
    ASSERT_TRUE(lists.AddSource(peer.Info()));
    const DownloadSource& session = *lists.GetConnecting(0);
    ASSERT_EQ(session.GetState(), DownloadSource::kConnectingByRelay);
    const std::string who =
        "Peer(127.0.0.1:" + std::to_string(peer.Port()) + " " + std::to_string(peer.Info().peerId) + " NT:3)";

    // With the first check at tick T, the call-mes go out at T, T + 2500 and T + 5000. The relay's
    // count is awaited before the clock moves on.
    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
        lists.CheckTimeouts(host, false);
        ASSERT_TRUE(relay.WaitForCount(2002, attempt)) << "call-me " << attempt << " reached the relay";
        test::advanceTicks(clock, 2499);
        // One tick early this check must do nothing; a send here would show up as an extra
        // "callme" in the recorded calls.
        lists.CheckTimeouts(host, false);
        test::advanceTicks(clock, 1);
    }
    // At T + 7500 the session is still listed, because it is a check that drops it, not the
    // passing of time.
    ASSERT_EQ(lists.CountConnecting(), 1);
    lists.CheckTimeouts(host, false);
    EXPECT_EQ(lists.CountConnecting(), 0);

    std::vector<std::string> expected;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        expected.push_back("第 " + std::to_string(attempt) + " 次发送连接请求 " + who + "失败[中转]，错误代码：1");
    }
    expected.push_back(who + " 连接超时。 ");
    EXPECT_EQ(trace.Take(), expected);
    const std::string id = std::to_string(peer.Info().peerId);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"callme " + id, "callme " + id, "callme " + id, "timeout",
                                                    "release " + id + " 1"}));
    EXPECT_TRUE(peer.Messages().empty()) << "nothing went to the peer itself";
}

}  // namespace
