/*
 * Checks plain lyric text parsing: text needs a line feed to give a dictionary, whose untimed
 * lines then follow a fixed tip.
 */
#include "lyrics/parser/ParseStringToArray.h"

#include <gtest/gtest.h>

namespace {

TEST(PlainText, PutsTheTipFirstAndDropsEmptyLines) {
    const auto dictionary = textParseToDictionary("a\n\nb");
    ASSERT_TRUE(dictionary);
    const std::vector<LyricLine> expected{
        LyricLine(0, kUntimedLyricMark, "抱歉，该歌词暂不支持自动滚动"),
        LyricLine(kUntimedLyricMark, kUntimedLyricMark, "a"),
        LyricLine(kUntimedLyricMark, kUntimedLyricMark, "b"),
    };
    EXPECT_EQ(dictionary->keyLines, expected);
    // A lone line feed still gives a dictionary: the empty pieces around it are dropped, leaving
    // the tip.
    EXPECT_EQ(textParseToDictionary("\n")->keyLines->size(), 1u);
}

TEST(PlainText, TextWithoutLineFeedGivesNothing) {
    EXPECT_FALSE(textParseToDictionary("one line only"));
    EXPECT_FALSE(textParseToDictionary(""));
}

}  // namespace
