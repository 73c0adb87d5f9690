/*
 * Pins down how an equalizer value, a name with ten bands, is built, changed, compared and written
 * out. A table covers the ways to build one, including malformed dictionaries, which fall back to
 * an empty name or zero bands instead of failing. Each case then goes through the same reads,
 * ending with the one that marks the value as changed. The other tests cover equality, which
 * ignores that mark, and the way through a dictionary and JSON text and back by initWithDid.
 */
#include "player/effects/EQValue.h"

#include "platform/value/Json.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using plat::Value;

namespace {

using Segments = EQValue::Segments;

// Sizes all differ and signs alternate, so a shifted, swapped or sign-stripped band shows up in a
// comparison.
constexpr Segments kRamp = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10};

Value segmentsOf(std::initializer_list<Value> values) { return Value(plat::Array(values)); }

// Sets the change mark on the value it reads, so isValueChange has to be checked before this is
// called.
Segments valuesOf(EQValue& value) {
    Segments out{};
    value.segmentValues(out);
    return out;
}

}  // namespace

TEST(EQValueTest, BuildingAndChanging) {
    struct Case {
        const char* what;
        // A function, not a finished value, so that building runs inside the loop under its own
        // case's trace.
        std::function<EQValue()> make;
        std::string name;
        Segments segments;
        bool changed;
    };
    const Case cases[] = {
        {"init", [] { return EQValue(); }, "", {}, false},
        {"initWithName", [] { return EQValue::initWithName("Rock", kRamp); }, "Rock", kRamp, false},
        {"initWithName without a name", [] { return EQValue::initWithName(std::nullopt, kRamp); }, "", kRamp, false},
        {"twelve values give the first ten",
         [] {
             // Twelve entries meet ten bands: 11 and 12 are dropped, not written past the end.
             return EQValue::initWithDid(Value{
                 {"name", "Pop"},
                 {"segmentValues", segmentsOf({1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, 12})},
             });
         },
         "Pop", kRamp, false},
        {"three values leave the rest 0",
         [] {
             return EQValue::initWithDid(Value{{"name", "Low"}, {"segmentValues", segmentsOf({4, 5, 6})}});
         },
         "Low",
         {4, 5, 6},
         false},
        {"values by their integer value, the count not read",
         [] {
             // Reals are cut toward zero: 2.9 gives 2, and -2.9 gives -2 where rounding down would
             // give -3. Text gives 0 and true gives 1. The stated count of 2 has no effect, as the
             // fourth entry still arrives.
             return EQValue::initWithDid(
                 Value{{"segmentValues", segmentsOf({2.9, -2.9, "x", true})}, {"EQSegment_Count", 2}});
         },
         "",
         {2, -2, 0, 1},
         false},
        {"a name that is not text",
         [] {
             return EQValue::initWithDid(Value{{"name", 7}});
         },
         "",
         {},
         false},
        {"segments that are not a list",
         [] {
             return EQValue::initWithDid(Value{{"name", "N"}, {"segmentValues", "1,2"}});
         },
         "N",
         {},
         false},
        {"no dictionary", [] { return EQValue::initWithDid(Value()); }, "", {}, false},
        {"a list for a dictionary",
         [] {
             // A list has no keys to look up, so the result equals a value built from nothing.
             return EQValue::initWithDid(segmentsOf({1, 2}));
         },
         "",
         {},
         false},
        {"setSegmentValue marks",
         [] {
             EQValue value;
             // Index 9 is the last band; the next case tries 10 and -1, one step beyond either
             // end.
             value.setSegmentValue(9, -12);
             return value;
         },
         "",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, -12},
         true},
        {"an index outside the bands changes nothing",
         [] {
             EQValue value;
             value.setSegmentValue(10, 5);
             value.setSegmentValue(-1, 5);
             return value;
         },
         "",
         {},
         false},
        {"setSegmentValues does not mark",
         [] {
             EQValue value;
             value.setSegmentValues(kRamp);
             return value;
         },
         "", kRamp, false},
        {"setName with nothing",
         [] {
             EQValue value = EQValue::initWithName("Jazz", kRamp);
             value.setName(std::nullopt);
             return value;
         },
         "", kRamp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EQValue value = c.make();
        EXPECT_EQ(value.name(), c.name);
        // Comes before valuesOf below, which would set the mark in every case.
        EXPECT_EQ(value.isValueChange(), c.changed);
        for (int i = 0; i < static_cast<int>(EQValue::kSegmentCount); ++i)
            EXPECT_EQ(value.segmentValue(i), c.segments[i]);
        EXPECT_EQ(value.segmentValue(-1), 0);
        EXPECT_EQ(value.segmentValue(10), 0);
        // Reading the values out marks the value as changed.
        EXPECT_EQ(valuesOf(value), c.segments);
        EXPECT_TRUE(value.isValueChange());
    }
}

TEST(EQValueTest, EqualityByNameTextAndBands) {
    const EQValue rock = EQValue::initWithName("Rock", kRamp);
    // A missing name is kept as empty text, so this value and the next one compare equal.
    EQValue unnamed = EQValue::initWithName(std::nullopt, kRamp);
    EQValue empty = EQValue::initWithName("", kRamp);
    EXPECT_FALSE(rock.isEqualToEQValue(nullptr));
    EXPECT_TRUE(rock.isEqualToEQValue(&rock));
    EXPECT_TRUE(unnamed.isEqualToEQValue(&empty));
    EXPECT_FALSE(rock.isEqualToEQValue(&empty));
    empty.setIsValueChange(true);  // not part of the value
    EXPECT_TRUE(unnamed.isEqualToEQValue(&empty));
    // The ramp ends in -10, so 0 here is a difference in the last band alone, which a comparison
    // stopping early would miss.
    empty.setSegmentValue(9, 0);
    EXPECT_FALSE(unnamed.isEqualToEQValue(&empty));
}

TEST(EQValueTest, DictionaryAndJsonFormsGoBothWays) {
    // The second name has quotes and a letter outside ASCII, so the writer must escape and encode
    // it correctly for the text to parse back.
    for (const EQValue& value : {EQValue(), EQValue::initWithName("Vocal \"live\" é", kRamp)}) {
        SCOPED_TRACE(value.name());
        const plat::Dictionary dictionary = value.toDic();
        ASSERT_EQ(dictionary.size(), 3u);
        EXPECT_EQ(*dictionary.find("name"), Value(value.name()));
        EXPECT_EQ(*dictionary.find("EQSegment_Count"), Value(10));
        const Value& segments = *dictionary.find("segmentValues");
        ASSERT_EQ(segments.size(), EQValue::kSegmentCount);
        for (int i = 0; i < static_cast<int>(EQValue::kSegmentCount); ++i) {
            EXPECT_TRUE(segments[i].isInteger());
            EXPECT_EQ(segments[i].toInt(), value.segmentValue(i));
        }

        const std::string json = value.toJsonString();
        EXPECT_EQ(json.find('\n'), std::string::npos) << "compact";
        // Looks for a space after a key's colon. The quotes inside the name are not followed by a
        // colon, so they cannot match.
        EXPECT_EQ(json.find("\": "), std::string::npos) << "compact";
        const std::optional<Value> parsed = plat::json::parse(json);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, Value(dictionary));
        EXPECT_TRUE(EQValue::initWithDid(*parsed).isEqualToEQValue(&value));

        // An outside reader takes it too.
        test::TempDir dir;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the process opens it.
        std::ofstream(dir / "eq.json") << json;
        // The argument after the script becomes $0, so the path needs no quoting into the script
        // text. Python exits with a nonzero status when json.load raises.
        const test::ProcessResult check = test::runProcess(
            {"sh", "-c", "python3 -c 'import json,sys; json.load(sys.stdin)' < \"$0\"", (dir / "eq.json").string()});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}
