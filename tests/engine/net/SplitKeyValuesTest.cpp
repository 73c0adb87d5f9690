/*
 * Runs the two splitters over tables of text and compares everything they pass to their callbacks.
 * Small helpers gather the callback arguments into vectors, so one comparison checks items, order
 * and count together. One test nests the splitters, handing each value of the outer one to the
 * number splitter. The same tables also supply the expected fuzz seeds, so editing a row changes
 * those as well.
 */
#include "engine/net/common/SplitKeyValues.h"

#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pieces = std::vector<std::pair<std::string, std::string>>;
using Numbers = std::vector<std::pair<std::string, std::int32_t>>;

struct KeyValueCase {
    std::string name;
    std::string text;
    // The expected return value. An empty key still counts as found, as the ":a" row shows.
    bool found;
    Pieces pieces;
};

struct KeyNumberCase {
    std::string name;
    std::string text;
    Numbers numbers;
};

// UrlHelpersTest covers text without ":", a key alone, empty and trailing
// values, and items without a name or a positive number.
const std::vector<KeyValueCase> kKeyValueCases = {
    {"empty", "", false, {}},
    {"bar-first", "k:|a", true, {{"k", ""}, {"k", "a"}}},
    {"bar-only", "k:|", true, {{"k", ""}}},
    {"empty-key", ":a", true, {{"", "a"}}},
    {"colons-in-values", "k:x:1|y:2", true, {{"k", "x:1"}, {"k", "y:2"}}},
    {"bar-in-key", "|k:a", true, {{"|k", "a"}}},
};

// An item that does not fit is dropped without stopping the rest: 2147483648 is one past the
// 32-bit maximum, yet "c:5" after it is still reported. One plus sign is accepted, but "+-7" is
// not.
const std::vector<KeyNumberCase> kKeyNumberCases = {
    {"second-colon", "a:1:2", {{"a", 1}}},
    {"empty", "", {}},
    {"empty-items", ",,a:3,", {{"a", 3}}},
    {"int-max", "a:2147483647", {{"a", 2147483647}}},
    {"out-of-range", "a:2147483648,b:12345678901234567890,c:5", {{"c", 5}}},
    {"plus-sign", "a:+7,b:+-7", {{"a", 7}}},
};

const std::string kServerList = "h:1.2.3.4:80,5.6.7.8:81|9.9.9.9:82";

Pieces SplitPieces(std::string_view text, bool& found) {
    Pieces pieces;
    found = common::SplitKeyValues(text, [&](std::string_view key, std::string_view value) {
        // Copies both views, so the result does not depend on text staying alive.
        pieces.emplace_back(std::string(key), std::string(value));
    });
    return pieces;
}

Numbers SplitNumbers(std::string_view text) {
    Numbers numbers;
    common::SplitKeyNumbers(
        text, [&](std::string_view key, std::int32_t number) { numbers.emplace_back(std::string(key), number); });
    return numbers;
}

TEST(SplitKeyValuesTest, Table) {
    for (const KeyValueCase& c : kKeyValueCases) {
        // Starts as the opposite of the expected value, so a result that is never written fails
        // the second check.
        bool found = !c.found;
        EXPECT_EQ(SplitPieces(c.text, found), c.pieces) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
}

TEST(SplitKeyValuesTest, KeyNumberTable) {
    for (const KeyNumberCase& c : kKeyNumberCases) EXPECT_EQ(SplitNumbers(c.text), c.numbers) << c.name;
}

TEST(SplitKeyValuesTest, ServerListNestsNumbersInValues) {
    std::vector<std::pair<std::string, Numbers>> groups;
    ASSERT_TRUE(common::SplitKeyValues(kServerList, [&](std::string_view key, std::string_view value) {
        groups.emplace_back(std::string(key), SplitNumbers(value));
    }));
    const std::vector<std::pair<std::string, Numbers>> expected = {
        {"h", {{"1.2.3.4", 80}, {"5.6.7.8", 81}}},
        {"h", {{"9.9.9.9", 82}}},
    };
    EXPECT_EQ(groups, expected);
}

TEST(SplitKeyValuesTest, EmptyCallbackIsAllowed) {
    EXPECT_TRUE(common::SplitKeyValues("k:a|b", nullptr));
    EXPECT_FALSE(common::SplitKeyValues("abc", nullptr));
    common::SplitKeyNumbers("a:1,b:2", nullptr);
}

TEST(SplitKeyValuesTest, FuzzSeedsAreTheTableCases) {
    std::map<std::string, std::string> seeds{{"server-list", kServerList}};
    for (const KeyValueCase& c : kKeyValueCases) {
        if (!c.text.empty()) seeds.emplace("values-" + c.name, c.text);
    }
    for (const KeyNumberCase& c : kKeyNumberCases) {
        // The "k:" in front makes the number list a value of the outer format: "a:1:2" becomes
        // "k:a:1:2".
        if (!c.text.empty()) seeds.emplace("numbers-" + c.name, "k:" + c.text);
    }
    test::expectCommittedFuzzSeeds("KeyValueListFuzz", seeds);
}

}  // namespace
