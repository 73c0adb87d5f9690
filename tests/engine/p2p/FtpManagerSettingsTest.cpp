// The manager's settings as the engine sets them and the files read them,
// and the split of cached peers by family. No worker is needed here.
#include "engine/p2p/manager/CFtpManager.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using plimo_p2p::P2PManagerParams;
using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::TPeerInfo;

// Compares the six fields one by one. A field added to the record has to be added here too, or the
// tests below would not notice a difference in it.
bool SameParams(const P2PManagerParams& a, const P2PManagerParams& b) {
    return a.peerLimit == b.peerLimit && a.searchCountLimit == b.searchCountLimit && a.thirdValue == b.thirdValue &&
           a.limit == b.limit && a.text == b.text && a.secondText == b.secondText;
}

// Shows the three ways a value is treated. Zero in one of the first three fields means its
// default, so 0, 0, 0 reads back as 5, 5, 3. A limit of -1 is stored as 0. Any other negative
// number refuses the whole record, and its text "new" is not taken over either.
TEST(FtpManagerSettingsTest, SetParamsStoresReplacesDefaultsAndRefusesWhole) {
    plimo_p2p::CFtpManager manager;
    EXPECT_TRUE(SameParams(manager.GetParams(), P2PManagerParams{5, 5, 3, 0, "", ""}));
    EXPECT_TRUE(SameParams(P2PManagerParams{}, P2PManagerParams{5, 5, 3, 0, "", ""})) << "the record's default";

    struct Case {
        P2PManagerParams given;
        bool accepted;
        P2PManagerParams read;
    };
    const P2PManagerParams stored{9, 8, 7, 1000, "kept", ""};
    for (const Case& c : {
             // The second text is accepted but not kept: "ignored" reads back as an empty string.
             Case{{9, 8, 7, 1000, "kept", "ignored"}, true, stored},
             Case{{0, 0, 0, 0, "kept", ""}, true, {5, 5, 3, 0, "kept", ""}},
             Case{{9, 8, 7, -1, "kept", ""}, true, {9, 8, 7, 0, "kept", ""}},
             Case{{-1, 8, 7, 1000, "new", ""}, false, stored},
             Case{{9, -1, 7, 1000, "new", ""}, false, stored},
             Case{{9, 8, -1, 1000, "new", ""}, false, stored},
             Case{{9, 8, 7, -2, "new", ""}, false, stored},
         }) {
        SCOPED_TRACE(std::to_string(c.given.peerLimit) + "," + std::to_string(c.given.searchCountLimit) + "," +
                     std::to_string(c.given.thirdValue) + "," + std::to_string(c.given.limit));
        // Stored afresh for every case, so a refused record has known values to leave in place and
        // no case depends on the one before.
        ASSERT_TRUE(manager.SetParams(stored));
        EXPECT_EQ(manager.SetParams(c.given), c.accepted);
        const P2PManagerParams read = manager.GetParams();
        EXPECT_TRUE(SameParams(read, c.read))
            << read.peerLimit << "," << read.searchCountLimit << "," << read.thirdValue << "," << read.limit << ",'"
            << read.text << "','" << read.secondText << "'";
    }
}

// Asks for the values that the files read, first with nothing set, then after each setter, then
// after negative arguments. One manager goes through all three stages, so the later tables depend
// on the calls before them.
TEST(FtpManagerSettingsTest, ProviderAnswersFromDefaultsAndSetters) {
    CFtpManagerImpl manager;
    struct Case {
        const char* label;
        std::function<std::int32_t()> read;
        std::int32_t expected;
    };
    // Each row holds a function and not a value, so the manager is asked when the table is
    // checked, and the label tells which row failed.
    const auto check = [](const std::vector<Case>& cases) {
        for (const Case& c : cases) EXPECT_EQ(c.read(), c.expected) << c.label;
    };
    // With a stored limit of 5, a boosted file of kind 1 may have 8 peers, while kind 2 stays at 5
    // even with the extra flag. An unlisted kind such as 9 gets the minimum speed of kind 1, and
    // kind 3 has no head blocks.
    check({
        {"peer limit boosted, extra", [&] { return manager.GetPeerLimit(1, true, true); }, 8},
        {"peer limit kind 2", [&] { return manager.GetPeerLimit(2, false, true); }, 5},
        {"search count limit", [&] { return manager.GetSearchCountLimit(); }, 5},
        {"min speed 1", [&] { return manager.GetMinSpeed(1, false); }, 40960},
        {"min speed 1 flag", [&] { return manager.GetMinSpeed(1, true); }, 40960},
        {"min speed 2", [&] { return manager.GetMinSpeed(2, false); }, 102400},
        {"min speed 3", [&] { return manager.GetMinSpeed(3, true); }, 512000},
        {"min speed 9", [&] { return manager.GetMinSpeed(9, false); }, 40960},
        {"level 1 flag", [&] { return manager.GetSpeedLevel(1, true); }, 120},
        {"level 1", [&] { return manager.GetSpeedLevel(1, false); }, 100},
        {"level 2 flag", [&] { return manager.GetSpeedLevel(2, true); }, 120},
        {"level 2", [&] { return manager.GetSpeedLevel(2, false); }, 100},
        {"level 3", [&] { return manager.GetSpeedLevel(3, true); }, 100},
        {"head 1", [&] { return manager.GetHeadBlockCount(1); }, 192},
        {"head 2", [&] { return manager.GetHeadBlockCount(2); }, 512},
        {"head 3", [&] { return manager.GetHeadBlockCount(3); }, 0},
        {"search interval", [&] { return manager.GetSearchInterval(); }, 2000},
        {"quick search interval", [&] { return manager.GetQuickSearchInterval(); }, 600},
        {"active files before any pass", [&] { return manager.GetActiveFileCount(); }, 0},
    });
    EXPECT_TRUE(manager.AllowHttpAfterRefusal());
    EXPECT_FALSE(manager.IsPushOffered());

    // A stored limit of 10 lies above the boosted 8, so the table below can show that the boost
    // does not lower it.
    ASSERT_TRUE(manager.SetParams({10, 6, 3, 0, "", ""}));
    manager.SetFirstByteSetting(50000);
    manager.SetSecondByteSetting(70000);
    manager.SetFirstCountSetting(10);
    manager.SetSecondCountSetting(20);
    // The first level applies to kind 1 with the flag and the second to kind 1 without it. Kind 2
    // keeps its own 120 whatever is set here.
    manager.SetFirstLevelSetting(130);
    manager.SetSecondLevelSetting(90);
    // Kind 9 moves to 50000 along with kind 1, so it follows the setting and not a fixed default.
    // The flagged minimum of kind 1 stays at 40960, because the byte setting changes only the
    // unflagged one.
    check({
        {"peer limit above the boost", [&] { return manager.GetPeerLimit(1, true, false); }, 10},
        {"search count limit set", [&] { return manager.GetSearchCountLimit(); }, 6},
        {"min speed 1 set", [&] { return manager.GetMinSpeed(1, false); }, 50000},
        {"min speed 9 follows kind 1", [&] { return manager.GetMinSpeed(9, false); }, 50000},
        {"min speed 1 flag has no setter", [&] { return manager.GetMinSpeed(1, true); }, 40960},
        {"min speed 2 set", [&] { return manager.GetMinSpeed(2, false); }, 70000},
        {"head 1 set", [&] { return manager.GetHeadBlockCount(1); }, 10},
        {"head 2 set", [&] { return manager.GetHeadBlockCount(2); }, 20},
        {"level 1 flag set", [&] { return manager.GetSpeedLevel(1, true); }, 130},
        {"level 1 set", [&] { return manager.GetSpeedLevel(1, false); }, 90},
        {"level 2 has no setter", [&] { return manager.GetSpeedLevel(2, true); }, 120},
    });

    // Negative values: the byte and count values stay, the levels go back to
    // their defaults.
    manager.SetFirstByteSetting(-1);
    manager.SetSecondByteSetting(-5);
    manager.SetFirstCountSetting(-1);
    manager.SetSecondCountSetting(-1);
    manager.SetFirstLevelSetting(-1);
    manager.SetSecondLevelSetting(-1);
    // The kept values are the ones set before, not the defaults: 50000 and not 40960. The levels
    // do the opposite, going from 130 to 120 and from 90 to 100.
    check({
        {"min speed 1 kept", [&] { return manager.GetMinSpeed(1, false); }, 50000},
        {"min speed 2 kept", [&] { return manager.GetMinSpeed(2, false); }, 70000},
        {"head 1 kept", [&] { return manager.GetHeadBlockCount(1); }, 10},
        {"head 2 kept", [&] { return manager.GetHeadBlockCount(2); }, 20},
        {"level 1 flag restored", [&] { return manager.GetSpeedLevel(1, true); }, 120},
        {"level 1 restored", [&] { return manager.GetSpeedLevel(1, false); }, 100},
    });
}

// Only the id and the family are set, since the split goes by the family and the test recognises
// peers by their id.
TPeerInfo FamilyPeer(std::uint64_t id, std::uint8_t family) {
    TPeerInfo peer;
    peer.peerId = id;
    peer.family = family;
    return peer;
}

// Family 2 has a cache of its own and every other number given here, 0, 1, 3 and 200, goes to
// family 1. Each peer must turn up in exactly one of them.
TEST(FtpManagerSettingsTest, CachedPeersGoToTheirFamilysCacheOnly) {
    CFtpManagerImpl manager;
    // A name for which nothing was put gives an empty map, not an error.
    EXPECT_TRUE(manager.TakeCachedSources("song", 60).empty());

    manager.PutSources("song", {FamilyPeer(1, 1), FamilyPeer(2, 2), FamilyPeer(3, 0), FamilyPeer(4, 3),
                                FamilyPeer(5, 2), FamilyPeer(6, 200)});
    const auto taken = manager.TakeCachedSources("song", 60);
    ASSERT_EQ(taken.size(), 2u);
    std::map<std::int32_t, std::vector<std::uint64_t>> ids;
    // Collects the ids in the order in which they were handed out, so the comparisons below check
    // that the order of putting is kept as well as the split.
    for (const auto& [family, peers] : taken)
        for (const TPeerInfo& peer : peers) ids[family].push_back(peer.peerId);
    EXPECT_EQ(ids[1], (std::vector<std::uint64_t>{1, 3, 4, 6}));
    EXPECT_EQ(ids[2], (std::vector<std::uint64_t>{2, 5}));

    // Only family 2 is filled again. The peers of family 1 were taken by the first call and are
    // not given a second time, which is why that family is absent from the result.
    manager.PutSources("song", {FamilyPeer(7, 2), FamilyPeer(8, 2), FamilyPeer(9, 2)});
    const auto second = manager.TakeCachedSources("song", 2);
    ASSERT_EQ(second.size(), 1u) << "a family that gave no peer has no entry";
    EXPECT_EQ(second.at(2).size(), 2u) << "at most n of a family";
    // One peer of "song" may still be cached here, so this also shows that names do not share
    // their peers.
    EXPECT_TRUE(manager.TakeCachedSources("other", 60).empty());
}

}  // namespace
