/*
 * Checks dictionary helpers that tolerate missing keys, absent values and values of the wrong
 * kind. The makers and setters store a pair only when both halves are present. The readers look a
 * key up, check or convert the kind, and fall back to an absent value, nothing or zero. A stored
 * null can be put in by a maker, yet the ZQSafe readers treat it as if the key were missing.
 */
#include "foundation/guarded/GuardedDictionary.h"

#include <gtest/gtest.h>

#include <vector>

using plat::Dictionary;
using plat::Value;

TEST(GuardedDictionary, MakersDropIncompletePairs) {
    const std::vector<Value> objects{Value(1), Value(), Value(3), Value(4)};
    const std::vector<std::optional<std::string>> keys{"a", "b", "c", std::nullopt};
    // The second pair has no value and the fourth no key. This maker skips them and goes on, so
    // "c" is kept.
    EXPECT_EQ(dictionaryWithObjects(objects, keys), (Dictionary{{"a", 1}, {"c", 3}}));
    // This maker ends at the first incomplete pair, so "c" is lost although it is complete.
    EXPECT_EQ(initWithObjects(objects, keys), (Dictionary{{"a", 1}}));
    // Starting from the third pair, "c" comes before the gap and is kept.
    EXPECT_EQ(initWithObjectsZQSafe(std::span(objects).subspan(2), std::span(keys).subspan(2)), (Dictionary{{"c", 3}}));
    // Lists of different lengths pair up to the shorter one.
    EXPECT_EQ(dictionaryWithObjectsZQSafe(objects, std::span(keys).first(1)), (Dictionary{{"a", 1}}));

    // Null is a value that can be stored; only an absent value in the next line prevents the
    // dictionary from being made.
    EXPECT_EQ(dictionaryWithObject(Value::null(), "k"), (Dictionary{{"k", Value::null()}}));
    EXPECT_EQ(dictionaryWithObject(Value(), "k"), std::nullopt);
    EXPECT_EQ(dictionaryWithObjectZQSafe(Value(1), std::nullopt), std::nullopt);
}

TEST(GuardedDictionary, ChangesNeedBothKeyAndValue) {
    Dictionary dictionary{{"a", 1}};
    setObject(dictionary, Value(2), std::nullopt);
    // Setting an absent value neither removes the key nor changes its old value.
    setObject(dictionary, Value(), "a");
    EXPECT_EQ(dictionary, (Dictionary{{"a", 1}}));
    setObjectZQSafe(dictionary, Value("x"), "b");
    removeObjectForKey(dictionary, std::nullopt);
    removeObjectForKey(dictionary, "missing");
    EXPECT_EQ(dictionary, (Dictionary{{"a", 1}, {"b", "x"}}));
    removeObjectForKeyZQSafe(dictionary, "a");
    EXPECT_EQ(dictionary, (Dictionary{{"b", "x"}}));
}

TEST(GuardedDictionary, ZQSafeReadersTreatNullAsAbsentAndCheckKinds) {
    const Dictionary reply{{"text", "abc"},
                           {"num", 12},
                           {"real", 2.5},
                           {"numText", "12"},
                           {"badText", "x"},
                           {"null", Value::null()},
                           {"list", plat::Array{Value(1)}},
                           {"map", Value{{"k", 1}}},
                           {"mutList", Value::mutableArray({Value(2)})}};
    EXPECT_TRUE(objectForKeyZQSafe(reply, "null").isAbsent());
    EXPECT_EQ(objectForKeyZQSafe(reply, "num"), Value(12));

    EXPECT_EQ(stringForKeyZQSafe(reply, "text"), "abc");
    EXPECT_EQ(stringForKeyZQSafe(reply, "num"), "12");
    EXPECT_EQ(stringForKeyZQSafe(reply, "real"), "2.5");
    // Null gives no text here, whereas stringAtIndexZQSafe for arrays gives an empty one.
    EXPECT_EQ(stringForKeyZQSafe(reply, "null"), std::nullopt);
    EXPECT_EQ(stringForKeyZQSafe(reply, "list"), std::nullopt);

    EXPECT_EQ(numberForKeyZQSafe(reply, "numText"), Value(12));
    EXPECT_TRUE(numberForKeyZQSafe(reply, "badText").isAbsent());
    EXPECT_EQ(numberForKeyZQSafe(reply, "real"), Value(2.5));

    EXPECT_EQ(arrayForKeyZQSafe(reply, "list"), Value(plat::Array{Value(1)}));
    EXPECT_TRUE(arrayForKeyZQSafe(reply, "map").isAbsent());
    EXPECT_EQ(dictionaryForKeyZQSafe(reply, "map"), (Value{{"k", 1}}));

    // The stored list is immutable, but the caller gets a mutable array with equal content.
    // Equality ignores mutability, so it has to be checked separately.
    const Value copied = mutArrayForKeyZQSafe(reply, "list");
    EXPECT_TRUE(copied.isMutable());
    EXPECT_EQ(copied, Value(plat::Array{Value(1)}));
    EXPECT_TRUE(mutDictionaryForKeyZQSafe(reply, "map").isMutable());
    // A value of the wrong kind is not wrapped or replaced by an empty dictionary.
    EXPECT_TRUE(mutDictionaryForKeyZQSafe(reply, "list").isAbsent());
}

TEST(GuardedDictionary, ObjectForKeyDispatchesByClassName) {
    const Dictionary reply{{"num", 12},
                           {"list", plat::Array{Value(1)}},
                           {"mutList", Value::mutableArray({Value(2)})},
                           {"data", plat::Bytes{1, 2}},
                           {"when", plat::Date{5}}};
    struct Case {
        const char* key;
        const char* className;
        Value expected;
    };
    // A number can be read as text but not as an array, and bytes do not pass as a date.
    // "NSObject" accepts the stored value as it is, and a class name without a matching kind, such
    // as "ZQAuth", gives an absent value.
    const Case cases[] = {
        {"num", "NSString", Value("12")},
        {"num", "NSNumber", Value(12)},
        {"num", "NSArray", Value()},
        {"list", "NSArray", Value(plat::Array{Value(1)})},
        {"list", "NSMutableArray", Value(plat::Array{Value(1)})},
        {"mutList", "NSArray", Value(plat::Array{Value(2)})},
        {"list", "NSDictionary", Value()},
        {"data", "NSData", Value(plat::Bytes{1, 2})},
        {"data", "NSDate", Value()},
        {"when", "NSDate", Value(plat::Date{5})},
        {"when", "NSObject", Value(plat::Date{5})},
        {"num", "ZQAuth", Value()},
        {"missing", "NSObject", Value()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(objectForKeyZQSafe(reply, c.key, c.className), c.expected) << c.key << " as " << c.className;
    }
    // The table cannot show this, because a mutable and an immutable array with the same elements
    // compare equal.
    EXPECT_TRUE(objectForKeyZQSafe(reply, "list", "NSMutableArray").isMutable());
}

TEST(GuardedDictionary, TypedReadersConvertNumbersAndTexts) {
    const Dictionary values{{"big", 70000},          {"bigText", "70000"},
                            {"allOnes", "65535"},    {"real", 3.9},
                            {"realText", " 3.9x"},   {"yes", "YES"},
                            {"huge", "99999999999"}, {"neg", -1},
                            {"null", Value::null()}, {"list", plat::Array{Value(1)}}};
    EXPECT_EQ(int16ForKeyZQSafe(values, "big"), 4464);  // 70000 - 65536
    // The text is turned into a number first and then cut to 16 bits, giving the same 4464.
    EXPECT_EQ(shortForKeyZQSafe(values, "bigText"), 4464);
    // The low 16 bits of 65535 are all ones, which is -1 when signed.
    EXPECT_EQ(int16ForKeyZQSafe(values, "allOnes"), -1);
    EXPECT_EQ(integerForKeyZQSafe(values, "real"), 3);
    // The leading space is skipped and reading stops at the "x"; the 3.9 that remains loses its
    // fraction.
    EXPECT_EQ(int64ForKeyZQSafe(values, "realText"), 3);
    EXPECT_DOUBLE_EQ(doubleForKeyZQSafe(values, "realText"), 3.9);
    EXPECT_FLOAT_EQ(floatForKeyZQSafe(values, "real"), 3.9f);
    // Text too large for 32 bits stops at the largest value instead of wrapping as the 16-bit
    // readers do. The 64-bit reader in the next line has room for the whole number.
    EXPECT_EQ(int32ForKeyZQSafe(values, "huge"), INT32_MAX);
    EXPECT_EQ(integerForKeyZQSafe(values, "huge"), 99999999999);
    // Minus one wraps to the largest unsigned 64-bit value.
    EXPECT_EQ(unsignedIntegerForKeyZQSafe(values, "neg"), UINT64_MAX);
    // 70000 is 0x11170, so the low byte is 0x70, or 112.
    EXPECT_EQ(charForKeyZQSafe(values, "big"), static_cast<signed char>(70000 & 0xFF));
    EXPECT_TRUE(boolForKeyZQSafe(values, "yes"));
    // Any nonzero number is true, and "YES" is accepted as text.
    EXPECT_TRUE(boolForKeyZQSafe(values, "real"));
    // Null, a list and a missing key all give zero or false, so a caller cannot tell them from a
    // stored zero.
    for (const char* key : {"null", "list", "missing"}) {
        EXPECT_EQ(integerForKeyZQSafe(values, key), 0) << key;
        EXPECT_FALSE(boolForKeyZQSafe(values, key)) << key;
        EXPECT_EQ(doubleForKeyZQSafe(values, key), 0) << key;
    }
}
