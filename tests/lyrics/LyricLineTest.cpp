/*
 * Checks how a lyric line reports its timing and words, how a list of syllables is laid over a
 * timed line, and how a dictionary turns into one plain value.
 */
#include "lyrics/LyricDictionary.h"
#include "platform/value/Json.h"

#include <gtest/gtest.h>

namespace {

TEST(LyricLine, AccessorsOfTimedAndPlainLines) {
    const LyricLine timed(1000, 2000, "Rain", std::vector<LyricWord>{{0, 300, "Ra"}, {300, 200, "in"}});
    EXPECT_EQ(timed.begin(), 1000u);
    EXPECT_EQ(timed.duration(), 2000u);
    EXPECT_EQ(timed.lineWord(), "Rain");
    EXPECT_EQ(timed.wordCount(), 2u);
    EXPECT_EQ(timed.word(1), (LyricWord{300, 200, "in"}));

    // Built without a word list, so the count is zero and the list itself is missing rather than
    // empty.
    const LyricLine plain(kUntimedLyricMark, kUntimedLyricMark, "a");
    EXPECT_EQ(plain.wordCount(), 0u);
    EXPECT_FALSE(plain.words());
}

TEST(LyricLine, PronunciationNeedsOneSyllablePerWord) {
    const LyricLine line(10, 20, "ab", std::vector<LyricWord>{{0, 5, "a"}, {5, 15, "b"}});
    const LyricLine empty(10, 20, "", std::vector<LyricWord>{});
    // Each syllable gains a trailing space and keeps its word's timing; the line text is the
    // syllables joined, so x and y give "x y ".
    EXPECT_EQ(buildtheLyricInPINYINWithArr(line, plat::json::parse(R"(["x","y"])").value()),
              LyricLine(10, 20, "x y ", std::vector<LyricWord>{{0, 5, "x "}, {5, 15, "y "}}));
    EXPECT_EQ(buildtheLyricInPINYINWithArr(line, plat::json::parse(R"(["x"])").value()), empty);
    // Text instead of an array is treated like a wrong count: begin and duration stay, words and
    // text are emptied.
    EXPECT_EQ(buildtheLyricInPINYINWithArr(line, plat::Value("xy")), empty);
    const LyricLine wordless(10, 20, "", std::vector<LyricWord>{});
    EXPECT_EQ(buildtheLyricInPINYINWithArr(wordless, plat::Value(plat::Array{})), empty);
}

TEST(LyricDictionary, ConvertsToTheValueThePagesRead) {
    LyricDictionary dictionary;
    dictionary.keyLines = std::vector<LyricLine>{
        LyricLine(1000, 2000, "Rain", std::vector<LyricWord>{{0, 300, "Ra"}, {300, 200, "in"}}),
        LyricLine(kUntimedLyricMark, kUntimedLyricMark, "plain"),
    };
    dictionary.translation = plat::json::parse(R"([["雨"]])").value().array();
    // The list mixes a built line with a raw value, which has to pass through unchanged.
    dictionary.pronunciation = {LyricLine(1000, 2000, "", std::vector<LyricWord>{}),
                                plat::json::parse(R"(["raw"])").value()};
    // An empty word list still yields a fourth element, while a line without a list has three. The
    // untimed mark comes out as the largest unsigned 64-bit number.
    const plat::Value expected =
        plat::json::parse(
            R"({"0":[[1000,2000,"Rain",[[0,300,"Ra"],[300,200,"in"]]],[18446744073709551615,18446744073709551615,"plain"]],)"
            R"("1":[["雨"]],"2":[[1000,2000,"",[]],["raw"]]})")
            .value();
    EXPECT_EQ(dictionary.toValue(), expected);
    EXPECT_EQ(LyricDictionary{}.toValue(), plat::Value(plat::Dictionary{}));
}

}  // namespace
