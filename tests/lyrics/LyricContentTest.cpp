/*
 * Checks lyricDictionaryFromContent, which picks a decoding by type number: 0 for the zql
 * container, 1 for LRC and 2 for plain text, both in Base64. Expected dictionaries come from
 * calling the parsers on the plain text, so these tests cover the decoding and the choice of
 * parser more than the parsing. The two Base64 decoders are then compared with recorded answers.
 */
#include "LyricFixtures.h"
#include "foundation/crypto/Base64Decoded.h"
#include "lyrics/parser/LyricContent.h"
#include "lyrics/parser/ParseStringToArray.h"
#include "platform/text/Base64.h"
#include "platform/value/Json.h"

#include <gtest/gtest.h>

namespace {

std::string base64(std::string_view text) { return plat::base64Encode(plat::Bytes(text.begin(), text.end())); }

std::string hex(const plat::Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

TEST(LyricContent, ZqlRecordReadsThroughTheContainer) {
    const std::string record = LyricFixtures::shared().text("zlib.b64");
    const auto dictionary = lyricDictionaryFromContent(0, record);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(*dictionary, zqlParseToDictionary(LyricFixtures::shared().text("sample.txt")));
    // Stray characters in the Base64 are skipped for zql.
    EXPECT_EQ(lyricDictionaryFromContent(0, "\n" + record.substr(0, 20) + "*\n" + record.substr(20)), dictionary);

    // The producer's sample: two key lines, two translations, one built
    // pronunciation line and one whose syllables do not fit.
    const plat::Value value = dictionary->toValue();
    EXPECT_EQ(value["0"].size(), 2u);
    EXPECT_EQ(value["1"], plat::json::parse(R"([["雨"],["in the night"]])").value());
    // The syllables join into the line's text, "yu " and "le " into "yu le ". The line that does
    // not fit keeps its times with an empty text and no words, so pronunciation entries stay in
    // step with the key lines.
    EXPECT_EQ(value["2"],
              plat::json::parse(R"([[1000,2000,"yu le ",[[0,300,"yu "],[300,200,"le "]]],[3000,1500,"",[]]])").value());
}

TEST(LyricContent, EachTypeTakesItsDecoding) {
    struct Case {
        int type;
        std::string content;
        bool gives;
    };
    // Types 1 and 2 refuse content with a stray character, which type 0 skips. Type 1 also refuses
    // a byte that is not valid UTF-8, type 2 needs more than one line, and type 0 refuses Base64
    // that holds no container.
    const Case cases[] = {
        {1, base64("[00:01.00]a\n"), true},
        {1, base64("[ar:x]"), true},  // an empty dictionary is still an answer
        {1, "W*AwOjAxLjAwXWEK", false},
        {1, base64("\xff[00:01.00]a"), false},
        {2, base64("a\nb"), true},
        {2, base64("one line"), false},
        {2, "!!", false},
        {0, base64("short"), false},
        {3, base64("a\nb"), false},
        {-1, base64("a\nb"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.content);
        EXPECT_EQ(lyricDictionaryFromContent(c.type, c.content).has_value(), c.gives);
    }
    EXPECT_EQ(lyricDictionaryFromContent(1, base64("[00:01.00]a\n")), lrcParseToDictionary("[00:01.00]a\n"));
    EXPECT_EQ(lyricDictionaryFromContent(2, base64("a\nb")), textParseToDictionary("a\nb"));
}

// Python's base64 module answers for both decoders on the inputs it accepts.
TEST(LyricContent, Base64DecodersAgreeWithPython) {
    const plat::Value cases = plat::json::parse(LyricFixtures::shared().text("base64.json")).value();
    // Guards against a fixture with too few cases, where the loop would pass while checking little
    // or nothing.
    ASSERT_GT(cases.size(), 6u);
    for (const plat::Value& c : cases.array()) {
        const std::string& input = c["input"].stringRef();
        SCOPED_TRACE(input);
        // A case may have an answer for only one decoder; the other half is then skipped, so one
        // list serves both.
        if (c["lenient"].isString()) {
            const std::span raw(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
            EXPECT_EQ(hex(base64Decoded(raw)), c["lenient"].stringRef());
        }
        if (c["strict"].isString()) {
            const auto strict = plat::base64Decode(input);
            ASSERT_TRUE(strict);
            EXPECT_EQ(hex(*strict), c["strict"].stringRef());
        }
    }
}

}  // namespace
