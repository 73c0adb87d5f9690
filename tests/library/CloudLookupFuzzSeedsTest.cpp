/*
 * Builds the seed replies in code, checks that the well-formed ones are really accepted by the
 * reply readers, and then compares the whole set with the committed corpus. A seed that no longer
 * yields a result fails here instead of silently becoming a poor starting point for the fuzzer.
 */
#include "library/cloud/CloudReply.h"
#include "library/lookup/LookupReplies.h"
#include "platform/value/Json.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// The seed corpus of CloudLookupReplyFuzz: the searches' answers and the
// playlist service's deciphered answers. The committed seeds must stay what
// this test makes; PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew.

namespace {

TEST(CloudLookupFuzzSeeds, CommittedSeedsAreTheServicesAnswers) {
    using plat::Value;
    // Puts the list into the envelope that the search replies share.
    const auto reply = [](plat::Array data) { return plat::json::serialize(Value{{"status", 1}, {"data", data}}); };
    const std::map<std::string, std::string> seeds{
        {"album", reply({plat::Value(plat::Array{Value{{"sizable_cover", "http://c/{size}/a.jpg"}}})})},
        {"photos", reply({plat::Value(plat::Array{Value{
                       {"author_id", 9}, {"imgs", Value{{"3", plat::Array{Value{{"filename", "a/1.jpg"}}}}}}}})})},
        {"avatar", reply({plat::Value(plat::Array{Value{{"sizable_avatar", "http://a/{size}.jpg"}}})})},
        {"playlist", plat::json::serialize(Value{{"status", 1}, {"data", Value{{"list", plat::Array{1, 2}}}}})},
        {"not-json", "<html>502 Bad Gateway</html>"},
    };
    // Text that does not parse becomes an empty value, so the expectations below fail instead of
    // reading a missing result.
    const auto value = [&](const char* name) { return plat::json::parse(seeds.at(name)).value_or(Value()); };
    // The cover takes the size from the caller, 480 here, while the avatar is filled in with 100.
    EXPECT_EQ(coverURLFromReply(value("album"), 480), "http://c/480/a.jpg");
    EXPECT_TRUE(songFromPhotoReply(value("photos"), "http://img/", {}));
    EXPECT_EQ(avatarURLFromReply(value("avatar")), "http://a/100.jpg");
    const std::string playlist = seeds.at("playlist");
    const plat::Bytes body(playlist.begin(), playlist.end());
    EXPECT_TRUE(cloudReplyOutcome(body, body, std::nullopt, std::nullopt, false).accepted);
    test::expectCommittedFuzzSeeds("CloudLookupReplyFuzz", seeds);
}

}  // namespace
