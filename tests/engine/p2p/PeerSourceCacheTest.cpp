// Peers kept per file text for about ten seconds, aged by a manual clock.
#include "engine/p2p/manager/PeerSourceCache.h"

#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using plimo_p2p::detail::PeerSourceCache;
using plimo_p2p::detail::TPeerInfo;

// The port lets a test tell two copies of the same peer id apart.
TPeerInfo CachedPeer(std::uint64_t id, std::uint16_t port = 0) {
    TPeerInfo peer;
    peer.peerId = id;
    peer.port = port;
    return peer;
}

std::vector<std::uint64_t> IdsOf(const std::vector<TPeerInfo>& peers) {
    std::vector<std::uint64_t> ids;
    for (const TPeerInfo& peer : peers) ids.push_back(peer.peerId);
    return ids;
}

// Taking removes what it hands out, so the second call for "song" goes on with peer 3 and a later
// one finds nothing.
TEST(PeerSourceCacheTest, TakeHandsOutOldestFirstAndOnlyForItsText) {
    test::ManualClockScope clock;
    PeerSourceCache cache;
    cache.Add("song", {CachedPeer(1), CachedPeer(2), CachedPeer(3)});
    cache.Add("other", {CachedPeer(9)});

    EXPECT_TRUE(cache.Take("song", 0).empty()) << "n = 0 takes nothing";
    EXPECT_TRUE(cache.Take("missing", 5).empty());
    EXPECT_EQ(IdsOf(cache.Take("song", 2)), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(IdsOf(cache.Take("song", 200)), std::vector<std::uint64_t>{3}) << "more than held gives all";
    EXPECT_TRUE(cache.Take("song", 5).empty());
    EXPECT_EQ(IdsOf(cache.Take("other", 5)), std::vector<std::uint64_t>{9});
}

TEST(PeerSourceCacheTest, PeerAddedAgainMovesToTheEndWithItsNewCopyAndFreshAge) {
    test::ManualClockScope clock;
    PeerSourceCache cache;
    cache.Expire();  // the first expiry runs at once and sets the period
    cache.Add("song", {CachedPeer(1, 100), CachedPeer(2), CachedPeer(3)});
    clock.advance(6.0);
    cache.Add("song", {CachedPeer(1, 200)});
    clock.advance(5.0);
    cache.Expire();  // peers 2 and 3 are 11 s old; peer 1 only 5 s

    const std::vector<TPeerInfo> peers = cache.Take("song", 10);
    ASSERT_EQ(IdsOf(peers), std::vector<std::uint64_t>{1}) << "the count did not grow and the old copy went";
    EXPECT_EQ(peers[0].port, 200);
}

// Two rules meet here: a record is dropped at an age of 10 s, and an expiry call does nothing
// within 1 s of the last one that ran. Taking does not check the age itself, which is why a peer
// 10 s old can still be handed out.
TEST(PeerSourceCacheTest, RecordsLiveTenSecondsCheckedAtMostOnceASecond) {
    struct Case {
        const char* label;
        std::vector<double> expiries;  // seconds after the peer was added
        bool kept;
    };
    // In the longest case the call at 9.999 runs and keeps the peer, and the one at 10.5 is
    // skipped. A skipped call does not restart the period, so the call at 10.999, exactly 1 s
    // after 9.999, runs and drops the peer.
    for (const Case& c : {
             Case{"first expiry runs at once", {10.0}, false},
             Case{"9999 ms old is still handed out", {0.0, 9.999}, true},
             Case{"10000 ms old, but within a second of the last expiry", {0.0, 9.999, 10.0}, true},
             Case{"half a second after the last expiry", {0.0, 9.999, 10.5}, true},
             Case{"dropped by the next expiry that runs", {0.0, 9.999, 10.5, 10.999}, false},
             Case{"10000 ms old at a due expiry", {0.0, 10.0}, false},
         }) {
        SCOPED_TRACE(c.label);
        // Each case gets a new clock and cache, as the time of the last expiry would otherwise
        // carry over.
        test::ManualClockScope clock;
        PeerSourceCache cache;
        cache.Add("song", {CachedPeer(7)});
        double at = 0.0;
        for (const double expiry : c.expiries) {
            // The table holds times since the peer was added, while the clock moves by steps, so
            // only the difference is added.
            clock.advance(expiry - at);
            at = expiry;
            cache.Expire();
        }
        EXPECT_EQ(cache.Take("song", 1).size(), c.kept ? 1u : 0u);
    }
}

}  // namespace
