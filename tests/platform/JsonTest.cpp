/*
 * Checks that JSON text and plat::Value convert into each other without losing the kind of a
 * number, the order of keys or a null. Parsed values are compared kind by kind, serialized text is
 * compared byte for byte, and text that is malformed or nested too deeply must give an empty
 * result.
 */
#include "platform/value/Json.h"

#include "SmallStack.h"

#include <gtest/gtest.h>

using plat::Value;

TEST(Json, ParseKeepsKindsAndOrder) {
    const auto v = plat::json::parse(
        R"({"z":1,"a":1.0,"t":true,"n":null,"s":"é","big":18446744073709551615,"neg":-3,"list":[1,"x"]})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["z"].type(), Value::Type::Integer);
    // A fraction part decides the kind: 1.0 stays a real although its value is whole.
    EXPECT_EQ((*v)["a"].type(), Value::Type::Real);
    EXPECT_EQ((*v)["t"].type(), Value::Type::Boolean);
    EXPECT_TRUE((*v)["n"].isNull());
    EXPECT_EQ((*v)["s"].toString(), "é");
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, so it takes the
    // unsigned kind.
    EXPECT_EQ((*v)["big"].type(), Value::Type::Unsigned);
    EXPECT_EQ((*v)["big"].toUInt(), UINT64_MAX);
    EXPECT_EQ((*v)["neg"].toInt(), -3);
    EXPECT_EQ((*v)["list"][1].toString(), "x");
    EXPECT_FALSE((*v).isMutable());
    // "z" comes first in the text and would come last if keys were sorted.
    EXPECT_EQ(v->dictionary().begin()->first, "z");
}

TEST(Json, RoundTripKeepsIntegerRealBooleanAndNull) {
    const Value original{
        {"i", 1}, {"r", 1.0}, {"b", true}, {"n", Value::null()}, {"a", plat::Array{Value::null(), 2.5}}};
    const std::string text = plat::json::serialize(original);
    EXPECT_EQ(text, R"({"i":1,"r":1.0,"b":true,"n":null,"a":[null,2.5]})");
    const auto back = plat::json::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, original);
    EXPECT_EQ((*back)["r"].type(), Value::Type::Real);
}

TEST(Json, InvalidTextGivesNothing) {
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "\"\xff\"", "nul"}) {
        EXPECT_FALSE(plat::json::parse(text)) << text;
    }
}

TEST(Json, KindsJsonLacksTakeTheirNearestForm) {
    const Value v{{"d", plat::Date{1.5}}, {"b", plat::Bytes{'h', 'i'}}, {"bad", std::string("\xff")}};
    // The date becomes its plain number, the bytes of "hi" become base64, and the invalid byte
    // becomes U+FFFD.
    EXPECT_EQ(plat::json::serialize(v), R"({"d":1.5,"b":"aGk=","bad":"�"})");
}

TEST(Json, NestingIsBoundedAndTheDeepestAcceptedValueIsDestroyedOnASmallStack) {
    // nested(2, true) gives {"a":{"a":1}}; the innermost 1 adds no level.
    const auto nested = [](std::size_t depth, bool objects) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
        text += "1";
        for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
        return text;
    };
    for (const bool objects : {false, true}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(plat::json::parse(nested(plat::kMaxNesting + 1, objects)));
        EXPECT_FALSE(plat::json::parse(nested(100000, objects)));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("nested deeper than 512 levels"), std::string::npos);

        auto deepest = plat::json::parse(nested(plat::kMaxNesting, objects));
        ASSERT_TRUE(deepest) << objects;
        // A sixteenth of the 8 MiB that every thread of the program gets.
        test::runOnSmallStack(512 * 1024, [&] { deepest.reset(); });
        EXPECT_FALSE(deepest);
    }
}
