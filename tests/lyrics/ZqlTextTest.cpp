/*
 * Checks how zqlParseToDictionary reads timed lines and how a language tag adds translation and
 * pronunciation to them. The tag carries base64 of a JSON text, which languageTag builds here; its
 * pronunciation entries are paired by index with the timed lines that were kept. Expected values
 * are written as LyricLine objects where an entry was paired with a line, and as raw JSON values
 * where it was not. The last tests call TranslatetheContentsInOtherLanguages and match directly.
 */
#include "lyrics/parser/ParseStringToArray.h"
#include "platform/text/Base64.h"
#include "platform/value/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string languageTag(const std::string& json) {
    return "[language:" + plat::base64Encode(plat::Bytes(json.begin(), json.end())) + "]";
}

// The line starts at 1000 and lasts 2000; the word offsets 0 and 300 count from the line's start.
// The third number of a word tag has no place in the result.
const LyricLine kRain(1000, 2000, "Rain", std::vector<LyricWord>{{0, 300, "Ra"}, {300, 200, "in"}});

std::vector<LyricLine> keyLines(std::string_view text) {
    const LyricDictionary dictionary = zqlParseToDictionary(text);
    EXPECT_TRUE(dictionary.keyLines);
    // A missing list is reported by the expectation above and then compared as an empty one, so
    // the remaining cases still run.
    return dictionary.keyLines.value_or(std::vector<LyricLine>{});
}

TEST(ZqlText, ReadsTimedLinesAndSkipsTheRest) {
    struct Case {
        const char* text;
        std::vector<LyricLine> lines;
    };
    // A word's text ends at "$" or "^", and what follows is dropped up to the next word tag:
    // "a^b<7,8,9>c" gives "a" and "c". A line is kept only with both a two-number time and at
    // least one word tag.
    const Case cases[] = {
        {"[1000,2000]<0,300,0>Ra<300,200,0>in", {kRain}},
        {"[1000,2000]<0,300,0>Ra<300,200,0>in\r", {kRain}},
        {"[ti:Title]\n\n[1000,2000]<0,300,0>Ra<300,200,0>in\n", {kRain}},
        // Only a carriage return that is the line's first is removed.
        {"[1,2]<0,1,0>a\rb\r", {LyricLine(1, 2, "a\rb\r", std::vector<LyricWord>{{0, 1, "a\rb\r"}})}},
        {"[5,6]<0,100,0>a$b", {LyricLine(5, 6, "a", std::vector<LyricWord>{{0, 100, "a"}})}},
        {"[5,6]<0,100,0>a^b<7,8,9>c", {LyricLine(5, 6, "ac", std::vector<LyricWord>{{0, 100, "a"}, {7, 8, "c"}})}},
        {"[5,6] no words here", {}},
        {"[5]<0,1,0>a", {}},
        {"no timing at all", {}},
        {"", {}},
        // Numbers beyond 32 bits saturate.
        {"[99999999999,2]<0,1,0>a", {LyricLine(2147483647, 2, "a", std::vector<LyricWord>{{0, 1, "a"}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(keyLines(c.text), c.lines);
    }
}

TEST(ZqlText, TextWithoutTimedLinesKeepsAnEmptyKeyList) {
    const plat::Value value = zqlParseToDictionary("[ti:x]\n[ar:y]").toValue();
    // Only key "0" is written: the empty translation and pronunciation lists get no key, while the
    // empty key list does.
    EXPECT_EQ(value.size(), 1u);
    EXPECT_TRUE(value["0"].isArray());
    EXPECT_EQ(value["0"].size(), 0u);
}

TEST(ZqlText, LanguageTagGivesTranslationAndPronunciation) {
    // The first block of type 1 has an empty list and does not claim the translation; the next one
    // fills it, and the one after that comes too late. Type 2 is passed over, and the
    // pronunciation block gives its type as text.
    const std::string tag = languageTag(
        R"({"content":[{"type":2,"lyricContent":[["z"]]},{"type":"1","lyricContent":[]},)"
        R"({"type":1,"lyricContent":[["雨"],["night"]]},{"type":"0","lyricContent":[["yu","le"],["a","b"],["c"]]},)"
        R"({"type":1,"lyricContent":[["ignored"]]}]})");
    const std::string text = tag + "\n[1000,2000]<0,300,0>Ra<300,200,0>in\n[1,1]no words\n[3000,1000]<0,1000,0>x\n";
    const LyricDictionary dictionary = zqlParseToDictionary(text);

    // Three lines carry a time, but "[1,1]no words" has no word tag and is dropped, so the line at
    // 3000 has index 1.
    ASSERT_EQ(dictionary.keyLines->size(), 2u);
    EXPECT_EQ(plat::Value(dictionary.translation), plat::json::parse(R"([["雨"],["night"]])").value());
    ASSERT_EQ(dictionary.pronunciation.size(), 3u);
    // Syllables take the timing of the words at the same positions, each with a space added: "yu"
    // gets 0 and 300 from "Ra". This needs equal counts; the next entry has two syllables for one
    // word and keeps only the line's times.
    EXPECT_EQ(std::get<LyricLine>(dictionary.pronunciation[0]),
              LyricLine(1000, 2000, "yu le ", std::vector<LyricWord>{{0, 300, "yu "}, {300, 200, "le "}}));
    // The dropped line did not take the second entry; the count differs.
    EXPECT_EQ(std::get<LyricLine>(dictionary.pronunciation[1]), LyricLine(3000, 1000, "", std::vector<LyricWord>{}));
    // Beyond the kept lines the entry stays as the tag gave it.
    EXPECT_EQ(std::get<plat::Value>(dictionary.pronunciation[2]), plat::json::parse(R"(["c"])").value());
}

TEST(ZqlText, EntriesForLinesBeforeTheTagStayRaw) {
    const std::string text = "[1,1]<0,1,0>a\n" +
                             languageTag(R"({"content":[{"type":0,"lyricContent":[["p"],["q"]]}]})") +
                             "\n[2,1]<0,1,0>b\n";
    // Entries are paired as lines are read after the tag. The line at 1 has already gone by, so
    // entry 0 stays raw, yet it still counts: the line at 2 takes entry 1, "q".
    const LyricDictionary dictionary = zqlParseToDictionary(text);
    ASSERT_EQ(dictionary.pronunciation.size(), 2u);
    EXPECT_EQ(std::get<plat::Value>(dictionary.pronunciation[0]), plat::json::parse(R"(["p"])").value());
    EXPECT_EQ(std::get<LyricLine>(dictionary.pronunciation[1]),
              LyricLine(2, 1, "q ", std::vector<LyricWord>{{0, 1, "q "}}));
}

TEST(ZqlText, LaterTagReplacesBothLists) {
    const std::string first =
        languageTag(R"({"content":[{"type":1,"lyricContent":[["t"]]},{"type":0,"lyricContent":[["p"]]}]})");
    const std::string second = languageTag(R"({"content":[{"type":1,"lyricContent":[["u"]]}]})");
    const LyricDictionary dictionary = zqlParseToDictionary(first + "\n" + second + "\n[1,1]<0,1,0>a");
    EXPECT_EQ(plat::Value(dictionary.translation), plat::json::parse(R"([["u"]])").value());
    // The second tag has no block of type 0, and the first tag's "p" does not survive it: lists
    // are replaced together, not merged.
    EXPECT_TRUE(dictionary.pronunciation.empty());
    EXPECT_FALSE(dictionary.toValue().dictionary().contains("2"));
}

TEST(ZqlText, TagOffsetsCountUtf16Units) {
    const std::string json = R"({"content":[{"type":1,"lyricContent":[["t"]]}]})";
    const std::string value = plat::base64Encode(plat::Bytes(json.begin(), json.end()));
    // One unit before the tag: the value takes the closing "]" along and no
    // longer decodes, which empties the lists.
    EXPECT_TRUE(zqlParseToDictionary(languageTag(json) + "\nx[language:" + value + "]").translation.empty());
    // Two or more units before it (here one character of two UTF-16 units)
    // skip the line, so the earlier tag stands.
    const LyricDictionary skipped = zqlParseToDictionary(languageTag(json) + "\n😀[language:e30=]");
    EXPECT_EQ(plat::Value(skipped.translation), plat::json::parse(R"([["t"]])").value());
    // A tag with no room for a value is skipped too.
    EXPECT_EQ(plat::Value(zqlParseToDictionary(languageTag(json) + "\n[language:").translation),
              plat::json::parse(R"([["t"]])").value());
}

// The lyric manager parses on background queues: threads share the compiled
// patterns and keep their own matchers.
TEST(ZqlText, ThreadsParseAtTheSameTime) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "[" + std::to_string(i * 1000) + ",900]<0,450,0>Ra<450,450,0>in\n";
    const LyricDictionary expected = zqlParseToDictionary(text);
    ASSERT_EQ(expected.keyLines->size(), 200u);
    // Sized before any thread starts, so the references handed to the threads stay valid and each
    // thread writes its own element.
    std::vector<LyricDictionary> results(4);
    {
        // The jthread destructors join at the end of this scope, so all results are complete
        // before the comparison below reads them.
        std::vector<std::jthread> threads;
        for (LyricDictionary& result : results) {
            threads.emplace_back([&result, &text] { result = zqlParseToDictionary(text); });
        }
    }
    for (const LyricDictionary& result : results) EXPECT_EQ(result, expected);
}

TEST(LanguageContents, TypesCompareAsText) {
    // The text "1" and the number 0 both select a list, while the boolean true does not pass for 1
    // and its block is ignored.
    const LanguageContents contents = TranslatetheContentsInOtherLanguages(
        R"({"content":[{"type":"1","lyricContent":[["a"]]},{"type":0,"lyricContent":[["b"]]},{"type":true,"lyricContent":[["c"]]}]})");
    EXPECT_EQ(plat::Value(contents.translate), plat::json::parse(R"([["a"]])").value());
    EXPECT_EQ(plat::Value(contents.PinYin), plat::json::parse(R"([["b"]])").value());
    // Text that is not JSON yields two empty lists instead of an error.
    const LanguageContents none = TranslatetheContentsInOtherLanguages("not json");
    EXPECT_TRUE(none.translate.empty());
    EXPECT_TRUE(none.PinYin.empty());
}

TEST(PatternMatch, MatchesAnywhereIgnoringCase) {
    EXPECT_TRUE(match("Hello World", "world"));
    EXPECT_TRUE(match("ABC", "^a.c$"));
    EXPECT_FALSE(match("abc", "d"));
    // "(" is not a valid pattern; it answers false like a plain mismatch.
    EXPECT_FALSE(match("abc", "("));
}

}  // namespace
