/*
 * Builds named reply bodies and, before comparing them with the committed corpus, feeds five of
 * them through the three answer functions. That proves the seeds reach both the accepting and the
 * refusing branches, so a corpus that matches is also one worth starting from.
 */
#include "download/tracker/TrackerAnswer.h"
#include "platform/value/Json.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// The seed corpus of TrackerReplyFuzz: the three trackers' answers, their
// refusals and bodies that are not answers. The committed seeds must stay
// what this test makes; PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew.

namespace {

TEST(TrackerFuzzSeeds, CommittedSeedsAreTheTrackersAnswers) {
    using plat::Value;
    const auto text = [](const Value& reply) { return plat::json::serialize(reply); };
    const std::map<std::string, std::string> seeds{
        {"song",
         text(Value{{"status", "1"}, {"url", plat::Array{"http://d/1.mp3", "http://d/2.mp3"}}, {"fileSize", "4096"}})},
        {"song-forbidden", text(Value{{"status", 4}})},
        {"mv", text(Value{{"data", Value{{"0123456789abcdef0123456789abcdef",
                                          Value{{"downurl", "http://v/0.mp4"},
                                                {"backupdownurl", plat::Array{"http://v/1.mp4"}},
                                                {"filesize", 99}}}}}})},
        {"cloud", text(Value{{"data", Value{{"url", "http://c/1.mp3"}, {"fileSize", "77"}}}})},
        {"cloud-refused", text(Value{{"status", 0}, {"error_code", 20017}})},
        {"not-json", "<html>502 Bad Gateway</html>"},
        {"array", "[1,2]"},
    };
    // A body that does not parse becomes an empty Value, while a seed name missing from the map
    // throws out of at() instead of quietly testing nothing.
    const auto reply = [&seeds](const char* name) { return plat::json::parse(seeds.at(name)).value_or(Value()); };
    EXPECT_TRUE(songTrackerAnswer(reply("song"), {}).urls);
    EXPECT_EQ(songTrackerAnswer(reply("song-forbidden"), {}).error->code(), 4);
    // The reply is keyed by the lower-case hash and asked for in upper case, so the lookup has to
    // fold case. The 2 is the downurl plus the single backupdownurl.
    EXPECT_EQ(mvTrackerAnswer(reply("mv"), {}, "0123456789ABCDEF0123456789ABCDEF").urls->size(), 2U);
    EXPECT_TRUE(cloudTrackerAnswer(reply("cloud"), {}).urls);
    EXPECT_EQ(cloudTrackerAnswer(reply("cloud-refused"), {}).error->code(), 20017);
    test::expectCommittedFuzzSeeds("TrackerReplyFuzz", seeds);
}

}  // namespace
