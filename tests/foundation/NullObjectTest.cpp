/*
 * Asks values of different kinds for lengths, numbers, text pieces and paths, and pins the
 * fallback each accessor gives when the kind does not fit. Callers can thus query a null without
 * testing for it first, but zero or an empty list may also be a real answer.
 */
#include "foundation/guarded/NullObject.h"

#include <gtest/gtest.h>

using plat::Value;

TEST(NullObject, NullAndOtherKindsAnswerFixedValues) {
    const Value null = Value::null();
    EXPECT_EQ(length(null), 0u);
    EXPECT_EQ(integerValue(null), 0);
    EXPECT_EQ(floatValue(null), 0.0f);
    EXPECT_FALSE(boolValue(null));
    EXPECT_EQ(description(null), "0(NSNull)");
    EXPECT_TRUE(componentsSeparatedByString(null, ",").empty());
    EXPECT_EQ(getFileSystemRepresentation(null), std::nullopt);

    // Kinds that have no such answer give nothing.
    const Value list(plat::Array{Value(1)});
    // The array has one element, yet its length is 0: this accessor does not count elements.
    EXPECT_EQ(length(list), 0u);
    EXPECT_EQ(integerValue(list), 0);
    EXPECT_TRUE(componentsSeparatedByString(Value(5), ",").empty());
    EXPECT_EQ(description(list), "(1)");
}

TEST(NullObject, TextAnswersAsText) {
    const Value text("中\U0001F3B5 12");
    // Counted in UTF-16 units: 1 for the ideograph, 2 for the note, 1 for the space and 2 for the
    // digits.
    EXPECT_EQ(length(text), 6u);  // the note takes two units
    EXPECT_EQ(length(Value(plat::Bytes{1, 2, 3})), 3u);
    EXPECT_EQ(integerValue(Value(" 42abc")), 42);
    EXPECT_FLOAT_EQ(floatValue(Value("2.5")), 2.5f);
    EXPECT_TRUE(boolValue(Value("yes")));
    EXPECT_EQ(integerValue(Value(7.9)), 7);
    EXPECT_EQ(description(Value("x")), "x");
    // Empty pieces are kept, also after the last comma, while an empty separator gives the whole
    // text as one piece.
    EXPECT_EQ(componentsSeparatedByString(Value("a,,b,"), ","), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(componentsSeparatedByString(Value("a::b"), "::"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(componentsSeparatedByString(Value("ab"), ""), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(getFileSystemRepresentation(Value("/tmp/歌")), "/tmp/歌");
    EXPECT_EQ(getFileSystemRepresentation(Value("")), std::nullopt);
}
