#include "GoldenPackets.h"

#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

// The seeds of the packet fuzz targets are the golden replies, so that they
// start from every layout the parsers read.
TEST(PacketFuzzSeedsTest, SeedsAreTheGoldenReplies) {
    const std::pair<const char*, std::vector<std::string>> targets[] = {
        {"SourceListFuzz",
         {"list-257", "list-257-negative-first", "list-257-status-145", "list-299-ext0", "list-299-ext1",
          "list-299-status-1", "list-600", "list-600-negative", "list-600-short"}},
        {"FirstFamilyPacketFuzz", {"block-6", "reply-51", "reply-51-bad-name"}},
        {"SecondFamilyPacketFuzz",
         {"block-2004-k1", "block-2004-k1-pad255", "block-2004-k3", "block-2005-k1", "block-2005-k3", "reply-2003",
          "reply-2003-overlong"}},
    };
    for (const auto& [target, names] : targets) {
        std::map<std::string, std::vector<std::uint8_t>> seeds;
        for (const std::string& name : names) seeds[name] = test::Golden(name);
        test::expectCommittedFuzzSeeds(target, seeds);
    }
}

}  // namespace
