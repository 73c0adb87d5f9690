/*
 * Checks how ZQLyricParser turns a scrambled, compressed container into text, and how
 * zqlParseToDictionary bounds a very long line of that text. Fixture files supply good, damaged
 * and cap-sized containers; zqlContainer builds others in memory where a test needs its own text.
 * A refused container shows as an empty result, so accepted ones are asserted before they are
 * dereferenced.
 */
#include "LyricFixtures.h"
#include "lyrics/parser/LineLength.h"
#include "lyrics/parser/ParseStringToArray.h"
#include "lyrics/parser/ZQLyricParser.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// The container of `text`, packed at the strongest level as a hostile file
// would be.
std::vector<std::uint8_t> zqlContainer(const std::string& text) {
    uLongf length = compressBound(text.size());
    std::vector<std::uint8_t> packed(length);
    // zlib reads `length` as the room available and overwrites it with the bytes really written,
    // so the resize must come after this call.
    EXPECT_EQ(compress2(packed.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9), Z_OK);
    packed.resize(length);
    std::vector<std::uint8_t> content{'z', 'q', 'l', '1'};
    const auto& key = ZQLyricParser::kScrambleKey;
    // The key index starts at the first packed byte, not at the four-byte mark: content[4] pairs
    // with key[0].
    for (std::size_t i = 0; i < packed.size(); ++i) content.push_back(packed[i] ^ key[i % key.size()]);
    return content;
}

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

// A file of some KiB that inflates to one line of nearly 16 MiB once took
// seconds to parse and minutes to measure: no lyric is that long.
TEST(ZQLyricParser, RefusesOneLinePastTheCap) {
    // The two tags take 20 bytes, so the whole text stays 44 bytes short of 16 MiB.
    const std::string line = "[0,60000]<0,60000,0>" + std::string(16 * 1024 * 1024 - 64, 'a');
    const std::vector<std::uint8_t> content = zqlContainer(line);
    // Shows that the container itself is small, so the refusal below comes from the inflated size.
    ASSERT_LT(content.size(), 64u * 1024);
    EXPECT_FALSE(ZQLyricParser::parseWithLyricContent(content));
}

TEST(ZQLyricParser, LongLineUnderTheCapIsCutToTheScreen) {
    std::string line = "[0,60000]";
    // Word n has offset n and a single character, so index, offset and character count run
    // together. That character takes three bytes in UTF-8, which tells a count of characters from
    // one of bytes.
    for (int n = 0; n < 20000; ++n) line += "<" + std::to_string(n) + ",1,0>雨";
    const std::vector<std::uint8_t> content = zqlContainer(line);
    const auto text = ZQLyricParser::parseWithLyricContent(content);
    ASSERT_TRUE(text);
    const LyricDictionary dictionary = zqlParseToDictionary(*text);
    ASSERT_EQ(dictionary.keyLines->size(), 1u);
    const LyricLine& parsed = dictionary.keyLines->front();
    EXPECT_EQ(lyricCharacterCount(parsed.lineWord()), kMaxLyricLineCharacters);
    EXPECT_EQ(parsed.wordCount(), kMaxLyricLineCharacters);
    // The last kept word still carries its own index as offset: the cut keeps the front of the
    // line and drops the tail.
    EXPECT_EQ(parsed.word(kMaxLyricLineCharacters - 1).offset, kMaxLyricLineCharacters - 1);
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
