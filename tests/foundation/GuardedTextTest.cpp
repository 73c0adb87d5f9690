/*
 * Checks text helpers whose strings are UTF-8 but whose indexes and lengths count UTF-16 units.
 * Tables run the plain and the ZQSafe form on the same input, since they differ in what they do
 * past the end. Other tests cover missing texts, changes in place and searching. A fixture at the
 * end points the resource folder to a temporary one to read property lists.
 */
#include "foundation/guarded/GuardedText.h"

#include "platform/files/Bundle.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using plat::Range;

namespace {

// Two letters around a character outside the BMP, which takes two UTF-16 units.
const std::string kWide = "a\U0001F3B5b";

}  // namespace

TEST(GuardedText, IndexedReadsCountUtf16Units) {
    struct Case {
        std::string text;
        std::size_t index;
        std::optional<std::string> from, to, fromSafe, toSafe;
    };
    // Past the end, the plain substringToIndex gives the whole text and the ZQSafe form gives
    // nothing. In kWide the letter b has index 3, because the character before it takes units 1
    // and 2.
    const Case cases[] = {
        {"abc", 1, "bc", "a", "bc", "a"},
        {"abc", 3, "", "abc", "", "abc"},
        {"abc", 4, std::nullopt, "abc", std::nullopt, std::nullopt},
        {"abc", 10, std::nullopt, "abc", std::nullopt, std::nullopt},
        {"中文歌", 2, "歌", "中文", "歌", "中文"},
        {kWide, 3, "b", "a\U0001F3B5", "b", "a\U0001F3B5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " @" + std::to_string(c.index));
        EXPECT_EQ(substringFromIndex(c.text, c.index), c.from);
        EXPECT_EQ(substringToIndex(c.text, c.index), c.to);
        EXPECT_EQ(substringFromIndexZQSafe(c.text, c.index), c.fromSafe);
        EXPECT_EQ(substringToIndexZQSafe(c.text, c.index), c.toSafe);
    }

    // The first half of the pair: 0x1F3B5 less 0x10000 is 0xF3B5, whose upper ten bits are 0x3C,
    // added to 0xD800.
    EXPECT_EQ(characterAtIndex(kWide, 1), 0xD83C);
    EXPECT_EQ(characterAtIndex(kWide, 3), u'b');
    // The text has four units, so index 4 is past the end and reads as 0.
    EXPECT_EQ(characterAtIndex(kWide, 4), 0);
    EXPECT_EQ(characterAtIndex("", 0), 0);
}

TEST(GuardedText, RangesAreCutOnlyByTheInstalledForm) {
    struct Case {
        Range range;
        std::optional<std::string> cut, safe;
    };
    // The plain form cuts a range at the end of the text; the ZQSafe form refuses one that does
    // not fit. Half a pair has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD. The literal
    // is split there because "b" would otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {{1, 3}, "\U0001F3B5b", "\U0001F3B5b"},
        {{2, 5},
         "\xEF\xBF\xBD"
         "b",
         std::nullopt},  // starts inside the pair
        {{3, SIZE_MAX}, "b", std::nullopt},
        {{4, 0}, "", ""},
        {{4, 1}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.location) + "," + std::to_string(c.range.length));
        EXPECT_EQ(substringWithRange(kWide, c.range), c.cut);
        EXPECT_EQ(substringWithRangeZQSafe(kWide, c.range), c.safe);
    }
}

TEST(GuardedText, MissingInputsAreNothingOrEmpty) {
    EXPECT_EQ(stringWithUTF8String(nullptr), std::nullopt);
    // The bytes FF and FE do not occur in valid UTF-8, so there is no text to give.
    EXPECT_EQ(stringWithUTF8String("\xFF\xFE"), std::nullopt);
    EXPECT_EQ(stringWithUTF8String("歌"), "歌");
    EXPECT_EQ(stringWithCString("\xD6\xD0\xCE\xC4", "GB18030"), "中文");
    EXPECT_EQ(initWithCString(nullptr, "GB18030"), std::nullopt);
    EXPECT_EQ(stringWithCString("abc", "NO-SUCH-ENCODING"), std::nullopt);
    EXPECT_EQ(initWithString(std::nullopt), std::nullopt);
    EXPECT_EQ(initWithString("x"), "x");

    // The ZQSafe forms turn a missing text into an empty one, where initWithString above gives
    // nothing.
    EXPECT_EQ(stringWithStringZQSafe(std::nullopt), "");
    EXPECT_EQ(initWithStringZQSafe("y"), "y");
    EXPECT_EQ(stringByAppendingString("a", std::nullopt), "a");
    EXPECT_EQ(stringByAppendingStringZQSafe("a", std::nullopt), "a");
    EXPECT_EQ(stringByAppendingString("a", "b"), "ab");
}

TEST(GuardedText, MutableTextChangesOnlyWhenTheyFit) {
    std::string text = "ac";
    appendString(text, std::nullopt);
    setString(text, std::nullopt);
    insertString(text, "b", 1);
    // The text is "abc" with length 3 by now, so position 4 does not fit and "z" is dropped.
    insertString(text, "z", 4);
    insertString(text, std::nullopt, 0);
    EXPECT_EQ(text, "abc");
    insertString(text, "\U0001F3B5", 3);  // at the length, inclusive
    EXPECT_EQ(text, "abc\U0001F3B5");

    // The text has five units. {3, 3} would end at 6 and the end of {1, SIZE_MAX} overflows, so
    // neither deletes anything, not even the part that exists.
    deleteCharactersInRange(text, {3, 3});
    deleteCharactersInRange(text, {1, SIZE_MAX});
    EXPECT_EQ(text, "abc\U0001F3B5");
    // Two units are exactly the one character outside the BMP, so no half of it stays behind.
    deleteCharactersInRange(text, {3, 2});
    EXPECT_EQ(text, "abc");

    // A null format is what this checks, not a format a caller should write.
    const char* missingFormat = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    // A null format adds nothing, as the text checked after the next call shows.
    appendFormat(text, missingFormat);
#pragma GCC diagnostic pop
    appendFormat(text, "-%d-%s", 7, "歌");
    EXPECT_EQ(text, "abc-7-歌");
    setString(text, "new");
    EXPECT_EQ(text, "new");
}

TEST(GuardedText, RangeOfString) {
    struct Case {
        std::string text;
        std::optional<std::string> search;
        unsigned options;
        Range expected;
    };
    const Range none{plat::kNotFound, 0};
    // Searching backwards finds the last match, at 4 instead of 1. An anchored search accepts a
    // match only at the start, or at the end when combined with backwards. An empty or missing
    // search text is not found.
    const Case cases[] = {
        {"abcabc", "bc", kDefaultSearch, {1, 2}},
        {"abcabc", "bc", kBackwardsSearch, {4, 2}},
        {"abcabc", "BC", kDefaultSearch, none},
        {"abcABC", "BC", kCaseInsensitiveSearch | kBackwardsSearch, {4, 2}},
        {"abc", "bc", kAnchoredSearch, none},
        {"abc", "ab", kAnchoredSearch, {0, 2}},
        {"abc", "bc", kAnchoredSearch | kBackwardsSearch, {1, 2}},
        {kWide, "b", kDefaultSearch, {3, 1}},
        {"abc", std::nullopt, kDefaultSearch, none},
        {"abc", "", kDefaultSearch, none},
        {"ab", "abc", kDefaultSearch, none},
    };
    for (const auto& c : cases) {
        const Range found = rangeOfStringZQSafe(c.text, c.search, c.options);
        EXPECT_EQ(found, c.expected) << c.text << " / " << c.search.value_or("(none)") << " -> " << found.location;
    }
    // The marker is the largest signed value, not SIZE_MAX, so a comparison with npos would miss
    // it.
    EXPECT_EQ(plat::kNotFound, static_cast<std::size_t>(INT64_MAX));
}

// Swaps the shared resource folder for a temporary one during each test. TearDown puts the old
// folder back before the members are destroyed, so the setting does not point to a deleted folder.
class BundleResources : public testing::Test {
protected:
    void SetUp() override {
        previous_ = plat::resourceFolder();
        plat::setResourceFolder(resources_.path());
    }
    void TearDown() override { plat::setResourceFolder(previous_); }

    test::TempDir resources_;
    std::filesystem::path previous_;
};

TEST_F(BundleResources, FileNameToDictionaryReadsABundlePropertyList) {
    // Python's plistlib writes the file, so the reader is checked against a binary property list
    // from an independent writer.
    const auto written = test::runProcess(
        {"python3", "-c",
         "import plistlib, sys\n"
         "plistlib.dump({'main': 'MainForm', 'sizes': [1, 2]}, open(sys.argv[1], 'wb'), fmt=plistlib.FMT_BINARY)",
         (resources_ / "AllViewName.plist").string()});
    ASSERT_EQ(written.exitCode, 0);
    // The XML breaks off inside a key. Damaged and missing files both give an absent value.
    std::ofstream(resources_ / "Damaged.plist") << "<?xml version=\"1.0\"?><plist><dict><key>a";

    EXPECT_EQ(fileNameToDictionary("AllViewName"),
              (plat::Value{{"main", "MainForm"}, {"sizes", plat::Array{plat::Value(1), plat::Value(2)}}}));
    EXPECT_TRUE(fileNameToDictionary("Damaged").isAbsent());
    EXPECT_TRUE(fileNameToDictionary("Missing").isAbsent());
}
