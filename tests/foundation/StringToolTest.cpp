/*
 * Runs tables of inputs through two text helpers: the test for blank text and the removal of
 * bracketed parts from file names.
 */
#include "foundation/conveniences/StringTool.h"

#include <gtest/gtest.h>

using plat::Value;

TEST(StringTool, IsEmptyStr) {
    struct Case {
        Value value;
        bool empty;
    };
    // Values that are not text count as empty, even the number 5. Wider blanks such as the
    // no-break and ideographic space count as white space too.
    const Case cases[] = {
        {Value(), true},
        {Value::null(), true},
        {Value(5), true},
        {Value(plat::Array{}), true},
        {Value(""), true},
        {Value("   \n"), true},
        {Value("\t\r\n\u00A0\u3000\u2028"), true},
        {Value(" a "), false},
        {Value("\u200B"), false},  // zero width space is not white space
        {Value("歌"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(StringTool::isEmptyStr(c.value), c.empty) << c.value;
}

TEST(StringTool, FileNameByDeleteBracket) {
    struct Case {
        std::string name, expected;
    };
    // Only an opening bracket with a later closing one is removed, together with its content. In
    // "a【b】c】d【e" that takes out "【b】"; the stray closing and opening brackets stay.
    const Case cases[] = {
        {"歌【Live】", "歌"},
        {"】x【", "】x【"},
        {"【a】歌【a】手【b】", "歌手"},
        {"a【b】c】d【e", "ac】d【e"},
        {"no brackets", "no brackets"},
        {"【】", ""},
        {"歌【Live", "歌【Live"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringTool::fileNameByDeleteBracketWithFileName(c.name), c.expected) << c.name;
}
