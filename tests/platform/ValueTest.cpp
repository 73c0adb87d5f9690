/*
 * Pins down how a Value tells its types apart, converts, compares, copies and prints. A getter
 * asked for the wrong type answers a fallback or an empty container, and a missing item answers an
 * absent Value. Dictionaries keep insertion order but compare without regard to it, and copies
 * share storage until one is written to.
 */
#include "platform/value/Value.h"

#include <gtest/gtest.h>

using plat::Value;

TEST(Value, KindsStayDistinct) {
    EXPECT_EQ(Value().type(), Value::Type::Absent);
    EXPECT_EQ(Value::null().type(), Value::Type::Null);
    EXPECT_EQ(Value(true).type(), Value::Type::Boolean);
    EXPECT_EQ(Value(5).type(), Value::Type::Integer);
    EXPECT_EQ(Value(5u).type(), Value::Type::Unsigned);
    EXPECT_EQ(Value(5.0).type(), Value::Type::Real);
    EXPECT_EQ(Value("x").type(), Value::Type::String);
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_EQ(Value(7), Value(7u));
    // Integer and Unsigned compare by number: the cast gives 2^64 - 1, whose bits match those of
    // -1, yet the two must differ.
    EXPECT_NE(Value(-1), Value(static_cast<std::uint64_t>(-1)));
}

TEST(Value, TypedGettersAnswerFallbackForOtherTypes) {
    const Value text("12");
    EXPECT_EQ(text.toInt(-1), -1);
    EXPECT_EQ(Value(3.9).toInt(), 3);
    // A real beyond the 64-bit range is clamped; a plain cast of it would be undefined behaviour
    // in C++.
    EXPECT_EQ(Value(1e300).toInt(), INT64_MAX);
    EXPECT_EQ(Value(7).toString("none"), "none");
    EXPECT_TRUE(Value(7).array().empty());
    EXPECT_TRUE(Value(7)["key"].isAbsent());
    EXPECT_TRUE(Value(plat::Array{1, 2})[5].isAbsent());
}

TEST(Value, DictionaryKeepsInsertionOrderAndReplacesInPlace) {
    Value v{{"b", 1}, {"a", 2}, {"c", 3}};
    v.set("a", 20);
    v.set("d", 4);
    std::vector<std::string> keys;
    for (const auto& [key, item] : v.dictionary()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c", "d"}));
    EXPECT_EQ(v["a"].toInt(), 20);
    v.set("b", Value());  // setting absent removes
    EXPECT_FALSE(v.dictionary().contains("b"));
}

TEST(Value, LargeDictionaryStaysConsistentThroughIndex) {
    Value v;
    for (int i = 0; i < 100; ++i) v.set("k" + std::to_string(i), i);
    // Taking k10 out moves each later entry up one place in the order; k11 and k99 show that
    // lookups by key followed the shift.
    EXPECT_TRUE(v.dictionaryRef().erase("k10"));
    EXPECT_TRUE(v["k10"].isAbsent());
    EXPECT_EQ(v["k99"].toInt(), 99);
    EXPECT_EQ(v["k11"].toInt(), 11);
    EXPECT_EQ(v.size(), 99u);
    EXPECT_EQ(v.dictionary().begin()->first, "k0");
}

TEST(Value, EqualityIgnoresKeyOrder) {
    EXPECT_EQ((Value{{"a", 1}, {"b", 2}}), (Value{{"b", 2}, {"a", 1}}));
    EXPECT_NE((Value{{"a", 1}}), (Value{{"a", 1}, {"b", 2}}));
}

TEST(Value, CopiesShareUntilChanged) {
    Value original{{"list", plat::Array{1, 2}}};
    Value copy = original;
    // Equal addresses prove shared storage. The write to `copy` must first give it a dictionary of
    // its own, or `original` would gain "extra" too.
    EXPECT_EQ(&original.dictionary(), &copy.dictionary());
    copy.set("extra", true);
    EXPECT_NE(&original.dictionary(), &copy.dictionary());
    EXPECT_FALSE(original.dictionary().contains("extra"));
    EXPECT_TRUE(copy.dictionary().contains("extra"));
}

TEST(Value, MutabilityIsKept) {
    EXPECT_FALSE(Value(plat::Array{}).isMutable());
    EXPECT_TRUE(Value::mutableArray().isMutable());
    EXPECT_TRUE(Value::mutableDictionary().isMutable());
}

TEST(Value, Descriptions) {
    struct Case {
        Value value;
        std::string text;
    };
    // Dates count seconds from 1970 and print in UTC; bytes print as hex in groups of four.
    const Case cases[] = {
        {Value(5), "5"},
        {Value(3.9), "3.9"},
        {Value(true), "1"},
        {Value::null(), "<null>"},
        {Value(plat::Date{1577952000}), "2020-01-02 08:00:00 +0000"},
        {Value(plat::Bytes{1, 2, 3, 4, 0xab}), "<01020304 ab>"},
        {Value(plat::Array{1, "a"}), "(1, a)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text);
}

TEST(Value, ObjectReferencesCastBackToTheirType) {
    struct Song : plat::Object {
        std::string description() const override { return "song"; }
    };
    const auto song = std::make_shared<Song>();
    const Value v{plat::ObjectRef(song)};
    EXPECT_EQ(v.objectAs<Song>(), song);
    EXPECT_EQ(v.description(), "song");
    EXPECT_TRUE(Value(plat::ObjectRef()).isAbsent());
}
