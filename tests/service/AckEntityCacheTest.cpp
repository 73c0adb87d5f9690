/*
 * Checks how an AckEntity survives the trip through its cache files: written and read back, read
 * from the second file when the first is missing or damaged, laid over defaults, and set aside
 * when unreadable. Each case prepares the files through `writeToFile` or as raw text through
 * `writeCache`, then reads them into a fresh entity. The cases share the one folder that
 * `checkDirectory` gives, so they depend on the fixture's cleanup and cannot run side by side in
 * it.
 */
#include "service/ack/AckEntity.h"

#include "platform/files/AtomicFile.h"
#include "platform/value/Json.h"

#include "AckSamples.h"
#include "foundation/LogFolder.h"
#include "foundation/log/LogAppender.h"
#include "platform/files/UnreadableFile.h"
#include "support/TempDir.h"
#include "support/UnreadableSamples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// The udp_port lies deepest, inside an address inside a list entry, and is what the round trip
// follows to `ackList[0].addresses[0].udpPort`.
const plat::Value kService{
    {"serverid", 18},
    {"version", 7},
    {"list", plat::Array{plat::Value{
                 {"domain", "d"}, {"address", plat::Array{plat::Value{{"host", "10.0.0.1"}, {"udp_port", 6610}}}}}}}};

// The versions and the entities use matching keys: "18" and "api.example.test" each appear in both
// the version dictionary and the entity map.
AckEntity filledEntity() {
    AckEntity entity;
    entity.isp = 4;
    entity.area = 9;
    entity.dicSerVer.set("18", 7);
    entity.dicSerEntity["18"] = std::make_shared<const AckConfigEntity>(AckConfigEntity::initWithData(kService));
    entity.hostVersionDictionary.set("api.example.test", 3);
    entity.hostListEntityDictionary["api.example.test"] =
        std::make_shared<const AckHostListEntity>(AckHostListEntity::initWithHostData(test::kHostList));
    return entity;
}

std::filesystem::path cacheFile(const char* name) { return AckEntity::checkDirectory() / name; }

// A failed assertion here leaves just this helper; the test is marked as failed but runs on.
void writeCache(const char* name, std::string_view text) {
    ASSERT_TRUE(plat::writeFileAtomically(cacheFile(name), text));
}

class AckEntityCache : public testing::Test {
protected:
    void SetUp() override {
        // Removing a file that does not exist is no error. A file left from an earlier case could
        // otherwise answer as the fallback.
        std::filesystem::remove(cacheFile("ack"));
        std::filesystem::remove(cacheFile("defaultAck"));
    }
};

}  // namespace

TEST_F(AckEntityCache, WrittenEntityReadsBackFromBothFiles) {
    filledEntity().writeToFile("ack");
    const auto ack = plat::readWholeFile(cacheFile("ack"));
    ASSERT_TRUE(ack);
    // One write to "ack" has to fill both files with the same bytes.
    EXPECT_EQ(ack, plat::readWholeFile(cacheFile("defaultAck")));
    EXPECT_EQ(ack->find('\n'), std::string::npos);
    // Pins the order of the keys as well: "isp" comes first in the text.
    EXPECT_EQ(plat::json::parse(*ack)->dictionary().begin()->first, "isp");

    // The first round keeps both files; the second removes "ack", so the same values have to come
    // from "defaultAck".
    for (const char* remove : {"", "ack"}) {
        if (*remove) std::filesystem::remove(cacheFile(remove));
        AckEntity read;
        ASSERT_TRUE(read.readFromFile("ack")) << remove;
        EXPECT_EQ(read.isp, 4);
        EXPECT_EQ(read.area, 9);
        EXPECT_EQ(read.dicSerVer, filledEntity().dicSerVer);
        ASSERT_TRUE(read.dicSerEntity.contains("18"));
        EXPECT_EQ(read.dicSerEntity.at("18")->oriData, kService);
        EXPECT_EQ(read.dicSerEntity.at("18")->ackList.at(0).addresses.at(0).udpPort, 6610);
        EXPECT_EQ(read.hostVersionDictionary, filledEntity().hostVersionDictionary);
        ASSERT_TRUE(read.hostListEntityDictionary.contains("api.example.test"));
        EXPECT_EQ(read.hostListEntityDictionary.at("api.example.test")->hostList.at(0).host, "alias.example.test");
    }
}

TEST_F(AckEntityCache, DamagedAckFallsBackToDefaultAck) {
    filledEntity().writeToFile("ack");
    // Four kinds of damage: an empty file, JSON cut off in the middle, valid JSON that is not a
    // dictionary, and bytes that are not UTF-8. The intact "defaultAck" from the write above
    // serves all four.
    for (const char* damage : {"", "{\"isp\": 4, \"dicSer", "[1, 2]", "\xff\xfe"}) {
        writeCache("ack", damage);
        AckEntity read;
        EXPECT_TRUE(read.readFromFile("ack")) << damage;
        EXPECT_EQ(read.isp, 4) << damage;
    }
    // With the fallback gone as well, the read has to fail and leave the versions as a new entity
    // has them.
    std::filesystem::remove(cacheFile("defaultAck"));
    AckEntity read;
    EXPECT_FALSE(read.readFromFile("ack"));
    EXPECT_EQ(read.dicSerVer, AckEntity().dicSerVer);
}

TEST_F(AckEntityCache, FileVersionsOverlayTheEntityAndEmptyServicesAnswerNo) {
    writeCache("defaultAck",
               R"({"isp":2,"area":3,"dicSerVer":{"18":5,"777":1},"dicSerEntity":{"18":{"serverid":18}}})");
    AckEntity overlaid;
    ASSERT_TRUE(overlaid.readFromFile(""));
    // Versions from the file are laid over the built-in ones: "18" takes the value 5 in its old
    // place, the unknown "777" is added at the end, and the others stay 0.
    EXPECT_EQ(plat::json::serialize(plat::Value(overlaid.dicSerVer)),
              R"({"999":0,"10000":0,"18":5,"10002":0,"70":0,"10085":0,"777":1})");

    // An empty service entry does not count, so the read answers false and isp stays 0 although
    // the file says 2. The host part is still taken, without "bad", whose value 7 is no
    // dictionary.
    writeCache("defaultAck", R"({"isp":2,"dicSerVer":{},"dicSerEntity":{"18":{}},)"
                             R"("hostVersion":{"h":3},"hostListEntity":{"h":{"host_key":"h","version":3},"bad":7}})");
    AckEntity partly;
    EXPECT_FALSE(partly.readFromFile("ack"));
    EXPECT_EQ(partly.isp, 0);
    EXPECT_TRUE(partly.dicSerEntity.empty());
    EXPECT_EQ(partly.hostVersionDictionary, (plat::Dictionary{{"h", 3}}));
    EXPECT_EQ(partly.hostListEntityDictionary.size(), 1u);
}

TEST_F(AckEntityCache, AnUnreadableCacheIsLoggedAndKeptAsideByteForByte) {
    for (const auto& sample : test::unreadableJson()) {
        SCOPED_TRACE(sample.name);
        // Copies kept for earlier samples are cleared, so the one found below belongs to this
        // round.
        for (const auto& copy : plat::unreadableCopiesOf(cacheFile("ack"))) std::filesystem::remove(copy);
        writeCache("ack", sample.bytes);
        auto& appender = applog::LogAppender::shared();
        // A new folder for each sample, so a message logged for an earlier one cannot satisfy the
        // checks.
        const test::TempDir logs;
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        AckEntity read;
        // The fixture removed "defaultAck", so no fallback can turn this into a success.
        EXPECT_FALSE(read.readFromFile("ack"));
        appender.close();
        // The file is moved away, not just copied: its old name has to be free afterwards.
        EXPECT_FALSE(std::filesystem::exists(cacheFile("ack")));
        EXPECT_EQ(test::keptUnreadableCopy(cacheFile("ack")), sample.bytes);
        const std::string log = test::readLogFolder(logs.path());
        EXPECT_NE(log.find(cacheFile("ack").string() + " is unreadable ("), std::string::npos) << log;
        EXPECT_NE(log.find("its bytes are kept in " + cacheFile("ack").string() + ".unreadable-"), std::string::npos)
            << log;
        // For this sample the log must also name the place of the error; the line is pinned, the
        // column is left open.
        if (sample.name == "misspelt literal") {
            EXPECT_NE(log.find("at line 2, column"), std::string::npos) << log;
        }
    }
}
