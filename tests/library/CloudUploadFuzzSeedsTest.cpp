/*
 * Builds a small set of service answers by name, passes each through the reply function it is
 * meant for, and only then compares the set with the committed seeds. A change in how replies are
 * read therefore shows up here as a failed expectation on a named seed, before the files are
 * compared.
 */
#include "library/cloud/ZQMusicCloudUploadReply.h"
#include "platform/value/Json.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// The seed corpus of CloudUploadReplyFuzz: answers of the service to each
// request, its refusals and bodies that are not its answers. The committed
// seeds must stay what this test makes; PLIMO_WRITE_FUZZ_SEEDS=1 writes them
// anew.

namespace {

std::string cloudReply(const plat::Value& reply) { return plat::json::serialize(reply); }

TEST(CloudUploadFuzzSeeds, CommittedSeedsAreTheServiceAnswers) {
    using plat::Value;
    // The names are looked up again below with at(), which throws on a name that is not in the
    // map, so a renamed seed must be changed in both places.
    const std::map<std::string, std::string> seeds{
        {"authorization", cloudReply(Value{{"status", 1}, {"data", Value{{"authorization", "grant"}}}})},
        {"init", cloudReply(Value{{"status", 1},
                                  {"data", Value{{"external_host", "up.example:81"},
                                                 {"upload_id", 12345},
                                                 {"x-bss-bucket", "musicclound"},
                                                 {"x-bss-filename", "ABCDEF.MP3"},
                                                 {"x-bss-hash", "0123456789abcdef0123456789abcdef"}}}})},
        {"part", cloudReply(Value{{"status", 1}, {"data", Value{{"partnumber", 3}, {"total_length", 1572864}}}})},
        {"complete", cloudReply(Value{{"status", 1},
                                      {"data", Value{{"partnumber", 3},
                                                     {"x-bss-bucket", "musicclound"},
                                                     {"x-bss-filename", "abcdef.mp3"},
                                                     {"Etag", "\"0123abcd\""}}}})},
        {"refused", cloudReply(Value{{"status", 0}, {"error_code", 10001}})},
        {"empty-data", cloudReply(Value{{"status", 1}, {"data", Value(plat::Dictionary{})}})},
        {"not-json", "<html>502 Bad Gateway</html>"},
    };
    // Each seed reads as what it stands for.
    const auto bytes = [](const std::string& text) { return plat::Bytes(text.begin(), text.end()); };
    EXPECT_EQ(authorizationReply(bytes(seeds.at("authorization")), std::nullopt).result, "grant");
    // For these three it is enough that a result exists; its fields are not compared here.
    EXPECT_TRUE(uploadInitReply(bytes(seeds.at("init")), std::nullopt).result);
    EXPECT_TRUE(uploadProgressReply(bytes(seeds.at("part")), std::nullopt).result);
    EXPECT_TRUE(uploadFinishReply(bytes(seeds.at("complete")), std::nullopt).result);
    // With status 0 the error carries the service's own error_code.
    EXPECT_EQ(uploadProgressReply(bytes(seeds.at("refused")), std::nullopt).error->code(), 10001);
    // Status 1 alone is not enough: data without the needed fields gives error 30006.
    EXPECT_EQ(uploadInitReply(bytes(seeds.at("empty-data")), std::nullopt).error->code(), 30006);
    // A body that is not JSON does not count as accepted, which is a different outcome from a
    // refusal by the service.
    EXPECT_FALSE(uploadInitReply(bytes(seeds.at("not-json")), std::nullopt).accepted);
    test::expectCommittedFuzzSeeds("CloudUploadReplyFuzz", seeds);
}

}  // namespace
