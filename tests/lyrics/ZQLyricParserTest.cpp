#include "LyricFixtures.h"
#include "lyrics/parser/ZQLyricParser.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

TEST(ZQLyricParser, OpensZlibAndGzipBodies) {
    const std::string sample = LyricFixtures::shared().text("sample.txt");
    for (const char* name : {"zlib.zql", "gzip.zql"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ZQLyricParser::parseWithLyricContent(LyricFixtures::shared().bytes(name)), sample);
    }
}

TEST(ZQLyricParser, RefusesDamagedContainers) {
    for (const char* name : {"cut.zql", "not_deflate.zql", "not_utf8.zql", "bomb.zql"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ZQLyricParser::parseWithLyricContent(LyricFixtures::shared().bytes(name)));
    }
}

TEST(ZQLyricParser, ShortContentHasNoText) {
    const std::vector<std::uint8_t> three{1, 2, 3};
    EXPECT_FALSE(ZQLyricParser::parseWithLyricContent(three));
    EXPECT_FALSE(ZQLyricParser::parseWithLyricContent({}));
}

TEST(ZQLyricParser, InflatesUpToTheCap) {
    const std::vector<std::uint8_t> content = LyricFixtures::shared().bytes("at_cap.zql");
    const auto text = ZQLyricParser::parseWithLyricContent(content);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), ZQLyricParser::kMaxInflatedLength);
    EXPECT_EQ(text->find_first_not_of('a'), std::string::npos);
}

TEST(ZQLyricParser, UncompressAnswersEmptyInputUnchanged) {
    const auto out = ZQLyricParser::uncompressZippedData({});
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->empty());
}

TEST(ZQLyricParser, UncompressGrowsFarPastTheInput) {
    // A tiny input of a long text: the buffer must grow many times over.
    const std::string text(200000, 'x');
    uLongf length = compressBound(text.size());
    std::vector<std::uint8_t> packed(length);
    ASSERT_EQ(compress(packed.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    packed.resize(length);
    const auto out = ZQLyricParser::uncompressZippedData(packed);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out->begin(), out->end()), text);
}

}  // namespace
