/*
 * Compares percent-encoding with Python's quote function and pins the small URL and JSON helpers
 * with fixed cases. One list of texts feeds both the oracle and the functions under test, and
 * results are matched by position. The oracle is asked once per character encoding, UTF-8 and
 * GB18030.
 */
#include "foundation/conveniences/URLString.h"

#include "support/Process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Tabs and line breaks may appear in these texts because the oracle escapes them, so each answer
// still fills exactly one line.
const std::vector<std::string> kTexts = {
    "!*'();:@&=+$,/?%#[]", "a b\tc\nd", "plain-Text_1.2~", "中文", "歌曲 Live €é", "\U0001F3B5<>\"{}|\\^`",
};

// The oracle's answer for each text, one per line.
std::vector<std::string> pythonQuote(const std::string& encoding) {
    // With -c, sys.argv[1] is the encoding and the texts follow from index 2. The empty safe set
    // makes Python escape "/" as well, which it would otherwise leave alone.
    std::vector<std::string> argv = {"python3", "-c",
                                     "import sys, urllib.parse\n"
                                     "for text in sys.argv[2:]:\n"
                                     "    print(urllib.parse.quote(text.encode(sys.argv[1]), safe=''))",
                                     encoding};
    argv.insert(argv.end(), kTexts.begin(), kTexts.end());
    const auto result = test::runProcess(argv);
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(URLString, PercentEncodingMatchesPythonQuote) {
    const auto expected = pythonQuote("utf-8");
    // Stops the test if the oracle gave too few lines, since the loop indexes its answers by text
    // position.
    ASSERT_EQ(expected.size(), kTexts.size());
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        EXPECT_EQ(URLEncoding(kTexts[i]), expected[i]) << kTexts[i];
        EXPECT_EQ(URLEncodedString(kTexts[i]), expected[i]);
        EXPECT_EQ(utf8Encoding(kTexts[i]), expected[i]);
        EXPECT_EQ(utf8EncodingWithoutSpace(kTexts[i]), expected[i]);
    }
    EXPECT_EQ(URLEncoding("!*'();:@&=+$,/?%#[] "), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
}

TEST(URLString, GbEncodingEscapesGb18030Bytes) {
    const auto expected = pythonQuote("gb18030");
    ASSERT_EQ(expected.size(), kTexts.size());
    for (std::size_t i = 0; i < kTexts.size(); ++i) EXPECT_EQ(gbEncoding(kTexts[i]), expected[i]) << kTexts[i];
    // Two bytes for each character, so four escapes in place of the six that UTF-8 would need.
    EXPECT_EQ(gbEncoding("中文"), "%D6%D0%CE%C4");
    // The lone byte FF is not valid UTF-8, so there is no text to convert and the answer is empty,
    // not partial.
    EXPECT_EQ(gbEncoding("bad \xFF"), std::nullopt);
}

// Spaces go wherever they stand, but tabs and line breaks stay.
TEST(URLString, FitRemovesBlanksOnly) { EXPECT_EQ(fitNSString(" a b\tc \n"), "ab\tc\n"); }

TEST(URLString, FindHost) {
    struct Case {
        std::string text, host;
    };
    const Case cases[] = {
        {"http://a.b:8080/x", "a.b:8080"},  {"https://a.b", "a.b"}, {"a.b", "a.b"}, {"a.b/x/y", "a.b"},
        {"//cdn.example/x", "cdn.example"}, {"file:///tmp/x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(findHost(c.text), c.host) << c.text;
}

TEST(URLString, TakeGETURLParams) {
    // A pair counts only with exactly one "=": "b" has none and "c=x=y" has two, so both are
    // dropped. Of repeated names the last wins, which leaves a = 2.
    EXPECT_EQ(takeGETURLParams("http://h/p?a=1&b&c=x=y&a=2"), (plat::Dictionary{{"a", "2"}}));
    // Values stay percent-encoded, and an empty name or value is kept. Only the first "?" starts
    // the query, so the one in "a?b" belongs to the value.
    EXPECT_EQ(takeGETURLParams("p?k=%E4%B8%AD&=v&e=&q=a?b"),
              (plat::Dictionary{{"k", "%E4%B8%AD"}, {"", "v"}, {"e", ""}, {"q", "a?b"}}));
    EXPECT_TRUE(takeGETURLParams("http://h/p").empty());
    EXPECT_TRUE(takeGETURLParams("http://h/p?").empty());
}

TEST(URLString, ObjectFromJSONString) {
    EXPECT_EQ(objectFromJSONString(R"({"a":[1,"歌"]})"), (plat::Value{{"a", plat::Array{1, "歌"}}}));
    // A bare number is accepted at the top level, not just objects and arrays; text that cannot be
    // parsed, including empty text, gives an absent value.
    EXPECT_EQ(objectFromJSONString("3"), plat::Value(3));
    EXPECT_TRUE(objectFromJSONString("{bad").isAbsent());
    EXPECT_TRUE(objectFromJSONString("").isAbsent());
}
