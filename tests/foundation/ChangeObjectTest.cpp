/*
 * Covers typed lookups in a dictionary by key or dotted path. The functions with an out-parameter
 * return whether the key was found, which is separate from whether its value could be converted.
 * Those without one return the value itself, or an absent value when its kind does not match.
 */
#include "foundation/ChangeObject.h"

#include <gtest/gtest.h>

using plat::Value;

namespace {
// "a.b" is one key containing a dot, and "dict" holds a "b", so literal keys and paths can both be
// tried on the same data.
const Value kParams{{"flag", "yes"},         {"count", "17"},          {"n", 5},
                    {"real", 2.5},           {"text", "abc"},          {"dict", Value{{"b", 5}}},
                    {"null", Value::null()}, {"list", plat::Array{1}}, {"a.b", "literal"}};
}

TEST(ChangeObject, FoundFlagAndConversions) {
    bool flag = false;
    EXPECT_TRUE(boolWithKey(kParams, "flag", &flag));
    EXPECT_TRUE(flag);

    std::int64_t count = -1;
    EXPECT_TRUE(integerWithKey(kParams, "count", &count));
    EXPECT_EQ(count, 17);
    EXPECT_FALSE(integerWithKey(kParams, "missing", &count));
    EXPECT_EQ(count, 17);

    std::uint64_t unsignedCount = 9;
    EXPECT_TRUE(unsignedIntegerWithKey(kParams, "count", &unsignedCount));  // text has no unsigned reading
    EXPECT_EQ(unsignedCount, 9u);
    EXPECT_TRUE(unsignedIntegerWithKey(kParams, "n", &unsignedCount));
    EXPECT_EQ(unsignedCount, 5u);

    float f = 0;
    double d = 0;
    EXPECT_TRUE(floatWithKey(kParams, "real", &f));
    EXPECT_TRUE(doubleWithKey(kParams, "count", &d));
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_DOUBLE_EQ(d, 17);

    // Found, but null converts to nothing: the out-parameter stays.
    std::int64_t untouched = 3;
    EXPECT_TRUE(integerWithKey(kParams, "null", &untouched));
    EXPECT_EQ(untouched, 3);
    // A null out-parameter is accepted and turns the call into a plain test for the key.
    EXPECT_TRUE(integerWithKey(kParams, "n", nullptr));
}

TEST(ChangeObject, StringOutParameter) {
    std::optional<std::string> text;
    EXPECT_TRUE(stringWithKey(kParams, "dict", &text));
    EXPECT_FALSE(text.has_value());
    EXPECT_TRUE(stringWithKey(kParams, "n", &text));
    EXPECT_EQ(text, "5");
    EXPECT_TRUE(stringWithKey(kParams, "text", &text));
    EXPECT_EQ(text, "abc");
}

TEST(ChangeObject, KeyPathFallback) {
    const Value nested{{"a", Value{{"b", 5}}}};
    std::int64_t n = 0;
    EXPECT_TRUE(integerWithKey(nested, "a.b", &n));
    EXPECT_EQ(n, 5);
    // A path has to resolve to its end: "a.c" stops at a missing key, and "a.b.c" would have to
    // step into the number 5.
    EXPECT_FALSE(integerWithKey(nested, "a.c", &n));
    EXPECT_FALSE(integerWithKey(nested, "a.b.c", &n));

    // A literal key with a dot is found before the path.
    std::optional<std::string> text;
    EXPECT_TRUE(stringWithKey(kParams, "a.b", &text));
    EXPECT_EQ(text, "literal");
    EXPECT_FALSE(integerWithKey(Value("not a dictionary"), "a", &n));
}

TEST(ChangeObject, TypedLookups) {
    EXPECT_EQ(arrayWithKey(kParams, "list"), Value(plat::Array{1}));
    EXPECT_TRUE(arrayWithKey(kParams, "dict").isAbsent());
    EXPECT_EQ(dictionaryWithKey(kParams, "dict")["b"].toInt(), 5);
    EXPECT_EQ(numberWithKey(kParams, "dict.b"), Value(5));
    // Nothing is converted here: "count" holds the text "17", which integerWithKey reads as 17 but
    // numberWithKey turns down.
    EXPECT_TRUE(numberWithKey(kParams, "count").isAbsent());
}
