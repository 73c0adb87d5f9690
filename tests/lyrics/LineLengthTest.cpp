/*
 * Checks that lyric text is cut at kMaxLyricLineCharacters wherever it enters: zql lines and their
 * words, the translation and pronunciation in a language tag, LRC lines and plain text. The bound
 * counts characters and not bytes, so the inputs mix characters of one, three and four bytes.
 * Lengths are mostly written relative to kMax, which lets the expectations follow the constant.
 * The last test calls the counting and cutting functions directly.
 */
#include "lyrics/parser/LineLength.h"
#include "lyrics/parser/ParseStringToArray.h"
#include "platform/text/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t kMax = kMaxLyricLineCharacters;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t n = 0; n < times; ++n) text += piece;
    return text;
}

// A language tag of one translation entry [translated, "second"] and one
// pronunciation entry [syllable].
std::string longLanguageTag(const std::string& translated, const std::string& syllable) {
    // The arguments go into the JSON unescaped, so they must not contain quotes or backslashes.
    const std::string json = R"({"content":[{"type":1,"lyricContent":[[")" + translated +
                             R"(","second"]]},{"type":0,"lyricContent":[[")" + syllable + R"("]]}]})";
    return "[language:" + plat::base64Encode(plat::Bytes(json.begin(), json.end())) + "]";
}

std::vector<LyricLine> zqlLines(const std::string& text) {
    // Missing key lines become an empty list, so such a case fails as an ordinary mismatch.
    return zqlParseToDictionary(text).keyLines.value_or(std::vector<LyricLine>{});
}

TEST(LineLength, ZqlLinesAreCutWithTheirWords) {
    struct Case {
        const char* name;
        std::string text;
        LyricLine line;
    };
    std::string oneCharacterWords = "[0,60000]";
    std::vector<LyricWord> keptWords;
    for (std::size_t n = 0; n < kMax + 100; ++n) {
        oneCharacterWords += "<" + std::to_string(n) + ",1,0>雨";
        // Each word takes one place, so words 0 to kMax - 1 are kept and the last 100 are dropped
        // whole.
        if (n < kMax) keptWords.push_back({n, 1, "雨"});
    }
    // In the crossing case the first word leaves two places, so two of the twenty characters stay,
    // the word keeps its full duration of 200, and the word "b" after it is dropped.
    const Case cases[] = {
        {"one long word", "[0,1000]<0,100,0>" + repeated("a", 3 * kMax),
         LyricLine(0, 1000, repeated("a", kMax), std::vector<LyricWord>{{0, 100, repeated("a", kMax)}})},
        {"one character a word", oneCharacterWords, LyricLine(0, 60000, repeated("雨", kMax), keptWords)},
        // The word that crosses the bound keeps its whole characters only.
        {"crossing word",
         "[0,1000]<0,100,0>" + repeated("a", kMax - 2) + "<100,200,0>" + repeated("雨", 20) + "<300,1,0>b",
         LyricLine(0, 1000, repeated("a", kMax - 2) + "雨雨",
                   std::vector<LyricWord>{{0, 100, repeated("a", kMax - 2)}, {100, 200, "雨雨"}})},
        // An empty word is measured like any other, so it takes a place.
        {"empty words", "[0,1000]<0,1,0>a" + repeated("<1,1,0>", 2 * kMax),
         LyricLine(0, 1000, "a",
                   [] {
                       std::vector<LyricWord> words{{0, 1, "a"}};
                       // "a" takes the first of the kMax places, so kMax - 1 empty words follow it
                       // and the rest of the 2 * kMax are dropped. This bounds the number of words
                       // even when they add no text.
                       words.resize(kMax, {1, 1, ""});
                       return words;
                   }())},
        {"exactly the bound", "[0,1000]<0,100,0>" + repeated("雨", kMax),
         LyricLine(0, 1000, repeated("雨", kMax), std::vector<LyricWord>{{0, 100, repeated("雨", kMax)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zqlLines(c.text), std::vector<LyricLine>{c.line});
    }
}

TEST(LineLength, TranslationAndPronunciationAreCut) {
    const std::string tag = longLanguageTag(repeated("译", kMax + 50), repeated("x", kMax + 50));
    const LyricDictionary dictionary = zqlParseToDictionary(tag + "\n[0,1000]<0,1000,0>a\n");
    ASSERT_EQ(dictionary.translation.size(), 1u);
    // Each string of the entry is cut by itself: "second" survives after a text that used up the
    // bound.
    EXPECT_EQ(dictionary.translation[0], plat::Value(plat::Array{repeated("译", kMax), "second"}));
    ASSERT_EQ(dictionary.pronunciation.size(), 1u);
    // The syllable takes its times from the key line's only word, 0 and 1000, and is cut both as
    // the line's text and as its word.
    EXPECT_EQ(dictionary.pronunciation[0],
              LyricPronunciation(
                  LyricLine(0, 1000, repeated("x", kMax), std::vector<LyricWord>{{0, 1000, repeated("x", kMax)}})));
}

// The time tag and the line break after a huge line are still found.
TEST(LineLength, LrcAndPlainTextLinesAreCut) {
    const std::string huge = repeated("雨", 1024 * 1024);
    const std::string cut = repeated("雨", kMax);
    // The first line lasts until the next begins, 2000 - 1000 = 1000; the last has no successor
    // and gets 0.
    EXPECT_EQ(lrcParseToDictionary("[00:01.00]" + huge + "\n[00:02.00]b").keyLines,
              (std::vector<LyricLine>{LyricLine(1000, 1000, cut, std::vector<LyricWord>{{0, 1000, cut}}),
                                      LyricLine(2000, 0, "b", std::vector<LyricWord>{{0, 0, "b"}})}));

    const auto plain = textParseToDictionary("a\n" + huge + "\nb");
    ASSERT_TRUE(plain);
    // Three input lines give four key lines; the huge one sits at index 2, so the parser puts one
    // extra line ahead of it.
    ASSERT_EQ(plain->keyLines->size(), 4u);
    EXPECT_EQ((*plain->keyLines)[2].lineWord(), cut);
    EXPECT_EQ((*plain->keyLines)[3].lineWord(), "b");
}

TEST(LineLength, CountsAndCutsWholeCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t characters;
        std::size_t keptBytes;
    };
    // In the second case "a" uses one place, leaving kMax - 1 characters of three bytes, hence 1 +
    // 3 * (kMax - 1). The count is of the full text and is not capped at the bound.
    const Case cases[] = {
        {"ASCII", repeated("a", kMax + 1), kMax + 1, kMax},
        {"three-byte characters after one byte", "a" + repeated("雨", kMax), kMax + 1, 1 + 3 * (kMax - 1)},
        {"four-byte characters", repeated("🎵", kMax + 1), kMax + 1, 4 * kMax},
        // Each stray byte is a character of its own, so broken text is cut too.
        {"stray continuation bytes", repeated("\x80", kMax + 1), kMax + 1, kMax},
        {"short", "雨", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lyricCharacterCount(c.text), c.characters);
        EXPECT_EQ(screenLengthPrefix(c.text).size(), c.keptBytes);
    }
}

}  // namespace
