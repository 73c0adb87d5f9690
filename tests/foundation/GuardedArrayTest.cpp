/*
 * Checks array helpers that take a bad index, an absent value or a wrong kind without failing.
 * Readers answer with an absent Value, nothing or an empty text, while changes that do not fit
 * leave the array as it was. An absent Value() and a stored Value::null() are different things
 * throughout: the first is not stored, the second is an ordinary element.
 */
#include "foundation/guarded/GuardedArray.h"

#include <gtest/gtest.h>

using plat::Array;
using plat::Range;
using plat::Value;

namespace {

const Array kThree{Value("a"), Value("b"), Value("c")};

}  // namespace

TEST(GuardedArray, ReadsAnswerSafelyOutOfRange) {
    EXPECT_EQ(objectAtIndex(kThree, 2), Value("c"));
    EXPECT_TRUE(objectAtIndex(kThree, 3).isAbsent());
    EXPECT_TRUE(objectAtIndex(kThree, 5).isAbsent());
    // Minus one becomes the largest index. A check written as index + 1 <= size would wrap to 0
    // and let it through.
    EXPECT_TRUE(objectAtIndex(kThree, static_cast<std::size_t>(-1)).isAbsent());

    EXPECT_EQ(arrayByAddingObject(kThree, Value()), kThree);
    EXPECT_EQ(arrayByAddingObject(kThree, Value::null()).size(), 4u);
}

TEST(GuardedArray, SubarrayCutsAtTheEndOrGivesNothing) {
    struct Case {
        Range range;
        std::optional<Array> expected;
    };
    // A range that starts inside the array is cut at its end, so {2, 5} gives one element.
    // Starting at the count is allowed only with length 0, which gives an empty array rather than
    // nothing.
    const Case cases[] = {
        {{0, 2}, Array{Value("a"), Value("b")}},
        {{2, 5}, Array{Value("c")}},
        {{1, SIZE_MAX}, Array{Value("b"), Value("c")}},  // location + length overflows
        {{3, 0}, Array{}},
        {{3, 1}, std::nullopt},
        {{7, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subarrayWithRange(kThree, c.range), c.expected) << c.range.location << "," << c.range.length;
    }
}

TEST(GuardedArray, ChangesHappenOnlyWhenTheyFit) {
    Array array = kThree;
    addObject(array, Value());
    insertObject(array, Value("end"), 3);  // up to count, inclusive
    // The array has four elements by now, so 5 is past the last allowed position and nothing is
    // added.
    insertObject(array, Value("far"), 5);
    insertObject(array, Value(), 0);
    EXPECT_EQ(array, (Array{Value("a"), Value("b"), Value("c"), Value("end")}));

    // Index 4 equals the count: allowed for an insertion, but not for replacing or removing.
    replaceObjectAtIndex(array, 4, Value("x"));
    replaceObjectAtIndex(array, 0, Value());
    replaceObjectAtIndex(array, 3, Value("d"));
    removeObjectAtIndex(array, 4);
    EXPECT_EQ(array, (Array{Value("a"), Value("b"), Value("c"), Value("d")}));

    // Removal does not cut a range as subarrayWithRange does. {3, 2} ends at 5 in an array of
    // four, and the end of {2, SIZE_MAX} overflows, so both remove nothing.
    removeObjectsInRange(array, {3, 2});
    removeObjectsInRange(array, {2, SIZE_MAX});
    EXPECT_EQ(array.size(), 4u);
    // This range ends exactly at the count and leaves only "a", which the next call removes.
    removeObjectsInRange(array, {1, 3});
    removeObjectAtIndexZQSafe(array, 0);
    EXPECT_TRUE(array.empty());
}

TEST(GuardedArray, ZQSafeReadersCheckTheKind) {
    const Array array{Value("text"), Value(12),  Value(2.5),           Value::null(),
                      Value("12"),   Value("x"), Value(plat::Array{}), Value(plat::Bytes{1})};
    struct Case {
        std::size_t index;
        std::optional<std::string> text;
        Value number;
    };
    // A null and an index out of range both read as empty text, while an array or bytes give no
    // text at all. Text counts as a number only if it parses: "12" does, "x" does not.
    const Case cases[] = {
        {0, "text", Value()},       {1, "12", Value(12)},       {2, "2.5", Value(2.5)},
        {3, "", Value()},           {4, "12", Value(12)},       {5, "x", Value()},
        {6, std::nullopt, Value()}, {7, std::nullopt, Value()}, {99, "", Value()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringAtIndexZQSafe(array, c.index), c.text) << c.index;
        EXPECT_EQ(numberAtIndexZQSafe(array, c.index), c.number) << c.index;
    }

    // The class name also picks a conversion: the number 12 is read as text here, and the text
    // "12" as a number in the next line.
    EXPECT_EQ(objectAtIndexZQSafe(array, 1, "NSString"), Value("12"));
    EXPECT_EQ(objectAtIndexZQSafe(array, 4, "NSNumber"), Value(12));
    EXPECT_EQ(objectAtIndexZQSafe(array, 6, "NSArray"), Value(plat::Array{}));
    // An immutable array does not pass as a mutable one.
    EXPECT_TRUE(objectAtIndexZQSafe(array, 6, "NSMutableArray").isAbsent());
    EXPECT_TRUE(objectAtIndexZQSafe(array, 0, "NSData").isAbsent());
    EXPECT_EQ(objectAtIndexZQSafe(array, 7, "NSData"), Value(plat::Bytes{1}));
    EXPECT_EQ(objectAtIndexZQSafe(array, 3, "NSNull"), Value::null());
    EXPECT_TRUE(objectAtIndexZQSafe(array, 0, "ZQAuth").isAbsent());
}

TEST(GuardedArray, ZQSafeAddersStoreNumbersAndPresentTexts) {
    Array array;
    addStringZQSafe(array, std::nullopt);
    addStringZQSafe(array, "s");
    addObjZQSafe(array, Value());
    addBoolZQSafe(array, true);
    addIntZQSafe(array, -3);
    addIntegerZQSafe(array, 1LL << 40);
    // The largest unsigned value must stay distinct from the -1 added next, although both have all
    // bits set.
    addUnsignedIntegerZQSafe(array, UINT64_MAX);
    addCharZQSafe(array, -1);
    addFloatZQSafe(array, 0.5f);
    addCGFloatZQSafe(array, 1.25);
    insertObjectZQSafe(array, Value("first"), 0);
    // No element has index 99, so "lost" must not appear in the result.
    replaceObjectAtIndexZQSafe(array, 99, Value("lost"));
    EXPECT_EQ(array, (Array{Value("first"), Value("s"), Value(true), Value(-3), Value(1LL << 40), Value(UINT64_MAX),
                            Value(-1), Value(0.5), Value(1.25)}));
}

TEST(GuardedArray, GetFirstDescendsThroughNestedArrays) {
    EXPECT_EQ(getFirst(Array{Value(Array{Value(Array{Value(7), Value(8)})}), Value(9)}), Value(7));
    EXPECT_EQ(getFirst(Array{Value("x")}), Value("x"));
    EXPECT_TRUE(getFirst(Array{}).isAbsent());
    // The search follows the first element only. That is an empty array here, and the 1 after it
    // is not tried.
    EXPECT_TRUE(getFirst(Array{Value(Array{}), Value(1)}).isAbsent());
}

TEST(GuardedArray, SafeEnumerationOnlyWalksArraysAndStops) {
    std::vector<std::size_t> seen;
    const auto record = [&seen](const Value&, std::size_t index, bool& stop) {
        seen.push_back(index);
        // Setting stop at index 1 ends the walk, so the third element is not seen.
        stop = index == 1;
    };
    safeEnumerateObjectsUsingBlock(Value(kThree), record);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
    seen.clear();
    safeEnumerateObjectsUsingBlock(Value{{"a", 1}}, record);
    safeEnumerateObjectsUsingBlock(Value("abc"), record);
    safeEnumerateObjectsUsingBlock(Value(), record);
    EXPECT_TRUE(seen.empty());
}
