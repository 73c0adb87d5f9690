/*
 * Pins how loosely typed values turn into numbers, text, dates, data and containers, mostly
 * through tables of input and expected result. Two outcomes have to be kept apart throughout: a
 * null often converts to a default such as 0, while an absent value usually stays absent. The
 * keyed getters at the end go further and replace a missing or unsuitable entry with an empty
 * value of the requested class.
 */
#include "foundation/TypeConversion.h"

#include <gtest/gtest.h>

using plat::Value;

TEST(TypeConversion, AsNSNumber) {
    struct Case {
        Value input, expected;
    };
    // Text is read up to the first character that is not a digit, so "12ab" gives 12 and "ab"
    // gives 0. Arrays and bytes have no number and give an absent value, unlike null, which gives
    // 0.
    const Case cases[] = {
        {Value("1234567890123"), Value(1234567890123)},
        {Value("12ab"), Value(12)},
        {Value("ab"), Value(0)},
        {Value(2.5), Value(2.5)},
        {Value(true), Value(true)},
        {Value::null(), Value(0)},
        {Value(plat::Date{86400.5}), Value(86400.5)},
        {Value(plat::Array{1}), Value()},
        {Value(plat::Bytes{1}), Value()},
        {Value(), Value()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asNSNumber(c.input), c.expected) << c.input;
    }
    // This number does not fit in 32 bits, so a narrower step on the way would change it.
    EXPECT_EQ(asLongLong(Value("9999999999")), 9999999999);
    EXPECT_EQ(asInteger(Value(plat::Array{})), 0);
    EXPECT_FLOAT_EQ(asFloat(Value(1.5)), 1.5f);
    EXPECT_TRUE(asBool(Value("3")));
    EXPECT_FALSE(asBool(Value()));
}

TEST(TypeConversion, AsNSString) {
    struct Case {
        Value input;
        std::optional<std::string> expected;
    };
    // Here null gives no text at all, although it gives 0 as a number. Bytes are read as UTF-8
    // when they are valid, otherwise one character per byte.
    const Case cases[] = {
        {Value::null(), std::nullopt},
        {Value(), std::nullopt},
        {Value("text"), "text"},
        {Value(5), "5"},
        {Value(3.25), "3.25"},
        {Value(plat::Bytes{0xe6, 0xad, 0x8c}), "歌"},
        {Value(plat::Bytes{'a', 0xe9, 0xff}), "a\u00e9\u00ff"},  // not UTF-8: one character per byte
        {Value(plat::Date{0}), "1970-01-01 00:00:00 +0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(asNSString(c.input), c.expected) << c.input;
}

TEST(TypeConversion, AsNSDate) {
    struct Case {
        Value input;
        std::optional<double> seconds;
    };
    // 08:00 at GMT+1 is 07:00 GMT, hence the 3600 seconds less. Unknown text formats give no date,
    // whereas null and a dictionary give the epoch, second 0.
    const Case cases[] = {
        {Value("2020-01-02 08:00:00"), 1577952000},  // GMT, whatever the local zone
        {Value("2020/01/02 08:00:00"), 1577952000},
        {Value("2020-01-02 08:00:00 GMT"), 1577952000},
        {Value("2020/01/02 08:00:00 GMT+1"), 1577952000 - 3600},
        {Value("02.01.2020"), std::nullopt},
        {Value(plat::Dictionary{}), 0},
        {Value(plat::Date{5}), 5},
        {Value(1000), 1000},
        {Value::null(), 0},
        {Value(), std::nullopt},
    };
    // A zone eight hours ahead of GMT exposes any use of local time: 08:00 there would come out as
    // 1577923200, 28800 seconds too early.
    setenv("TZ", "Asia/Shanghai", 1);
    for (const auto& c : cases) {
        const auto date = asNSDate(c.input);
        // Compares presence first, because the expected seconds may only be read when there are
        // any.
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.input;
        if (date) {
            EXPECT_EQ(date->secondsSince1970, *c.seconds) << c.input;
        }
    }
    unsetenv("TZ");
}

TEST(TypeConversion, AsNSDataAndContainers) {
    EXPECT_EQ(asNSData(Value("hi")), (plat::Bytes{'h', 'i'}));
    EXPECT_EQ(asNSData(Value(plat::Bytes{7})), plat::Bytes{7});
    EXPECT_FALSE(asNSData(Value(1)));

    // A single value is wrapped into an array of one, while an array passes through and an absent
    // value stays absent.
    EXPECT_EQ(asNSArray(Value(3)), Value(plat::Array{3}));
    EXPECT_EQ(asNSArray(Value(plat::Array{1, 2})).size(), 2u);
    EXPECT_TRUE(asNSArray(Value()).isAbsent());

    // An immutable array is refused here, not copied. The dictionary counterpart below differs: it
    // answers with a mutable copy of equal content.
    EXPECT_TRUE(asNSMutableArray(Value(plat::Array{1})).isAbsent());
    EXPECT_EQ(asNSMutableArray(Value::mutableArray({1})), Value::mutableArray({1}));

    EXPECT_TRUE(asNSDictionary(Value("x")).isAbsent());
    const Value immutable{{"a", 1}};
    const Value copy = asNSMutableDictionary(immutable);
    EXPECT_TRUE(copy.isMutable());
    EXPECT_EQ(copy, immutable);
    EXPECT_TRUE(asNSMutableDictionary(Value(1)).isAbsent());
}

TEST(TypeConversion, GettersThatNeverGiveNothing) {
    const Value dict{{"n", "42"},
                     {"r", 3.9},
                     {"big", 4294967297},
                     {"s", "text"},
                     {"a", plat::Array{1}},
                     {"d", plat::Dictionary{}},
                     {"null", Value::null()}};
    struct Case {
        std::string key;
        ValueClass valueClass;
        Value expected;
    };
    // A number asked for as text goes through an integer: 3.9 becomes "3", and 4294967297, which
    // is 2^32 + 1, keeps only its low 32 bits and becomes "1". An entry of the wrong container
    // class is replaced by an empty one, not converted.
    const Case cases[] = {
        {"n", ValueClass::Number, Value(42)},
        {"r", ValueClass::String, Value("3")},
        {"big", ValueClass::String, Value("1")},  // 32-bit "%d"
        {"s", ValueClass::String, Value("text")},
        {"s", ValueClass::Number, Value(0)},
        {"missing", ValueClass::Number, Value(0)},
        {"null", ValueClass::String, Value("")},
        {"a", ValueClass::Dictionary, Value(plat::Dictionary{})},
        {"d", ValueClass::Array, Value(plat::Array{})},
        {"a", ValueClass::Array, Value(plat::Array{1})},
    };
    for (const auto& c : cases) EXPECT_EQ(toObjectWithKey(dict, c.key, c.valueClass), c.expected) << c.key;
    EXPECT_EQ(toNumberWithKey(dict, "n"), Value(42));
    EXPECT_EQ(toStringWithKey(dict, "r"), Value("3"));
    EXPECT_EQ(toArrayWithKey(dict, "a"), Value(plat::Array{1}));
    EXPECT_EQ(toDictionaryWithKey(dict, "x"), Value(plat::Dictionary{}));
    // The default depends on having a dictionary to look in; with an absent one the result is
    // absent, not "".
    EXPECT_TRUE(toStringWithKey(Value(), "r").isAbsent());
}
