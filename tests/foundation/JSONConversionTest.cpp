/*
 * Checks the conversions between JSON bytes or text and plat values, in both directions. Reading
 * is tested for what counts as an answer and what is left in the error slot. Writing is tested by
 * exact text, by a round trip through Python, and by values that JSON has no form for.
 */
#include "foundation/conveniences/JSONConversion.h"

#include "support/Process.h"

#include <gtest/gtest.h>

#include <cmath>

using plat::Error;
using plat::Value;

namespace {

plat::Bytes bytesOf(std::string_view text) { return plat::Bytes(text.begin(), text.end()); }

}  // namespace

TEST(JSONConversion, ToDictionaryOnlyAnswersDictionaries) {
    std::optional<Error> error = Error("stale", 1);
    EXPECT_EQ(toDictionaryWithError(bytesOf(R"({"a":1})"), &error), (Value{{"a", 1}}));
    EXPECT_EQ(error, std::nullopt);

    // Valid JSON that is no dictionary gives an absent value but no error, so an empty error alone
    // doesn't mean success. The stale error set beforehand shows that the slot is cleared, not
    // left alone.
    error = Error("stale", 1);
    EXPECT_TRUE(toDictionaryWithError(bytesOf("[1,2]"), &error).isAbsent());
    EXPECT_EQ(error, std::nullopt);

    EXPECT_TRUE(toDictionaryWithError(bytesOf("{bad"), &error).isAbsent());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(error->code(), 3840);

    EXPECT_EQ(toDictionaryWithError(bytesOf("{}"), nullptr), Value(plat::Dictionary{}));
}

TEST(JSONConversion, FromDataAndStringNeedInput) {
    for (const bool asText : {false, true}) {
        std::optional<Error> error;
        const Value value =
            asText ? dictionaryWithJSONString(std::nullopt, &error) : dictionaryWithJSONData(std::nullopt, &error);
        EXPECT_TRUE(value.isAbsent());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "NSDictionary_JSONExtensionsDomain");
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->localizedDescription(), "inJSON must not nil");
    }

    std::optional<Error> error;
    // Unlike toDictionaryWithError, this entry point hands back an array as it is, with the null
    // element kept inside it.
    EXPECT_EQ(dictionaryWithJSONData(bytesOf("[1,null]"), &error), Value(plat::Array{1, Value::null()}));
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(dictionaryWithJSONString(R"({"歌":"中"})", &error), (Value{{"歌", "中"}}));
    EXPECT_TRUE(dictionaryWithJSONString("nope", &error).isAbsent());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 3840);
}

TEST(JSONConversion, WritesCompactJSONThatPythonReadsBack) {
    const Value reply{{"b", plat::Array{true, Value::null(), 2.5}}, {"a", "中 \"q\""}, {"n", -7}};
    const std::string text = JSONString2(reply);
    EXPECT_EQ(text, R"({"b":[true,null,2.5],"a":"中 \"q\"","n":-7})");
    const plat::Bytes data = JSONData2(reply);
    EXPECT_EQ(std::string(data.begin(), data.end()), text);
    EXPECT_EQ(JSONString2(Value::mutableArray({Value(1)})), "[1]");

    // Python's dict keeps the order of the text, so list(v) shows that keys are written in the
    // order given: b, a, n, not sorted.
    const auto read = test::runProcess({"python3", "-c",
                                        "import json, sys\n"
                                        "v = json.loads(sys.argv[1])\n"
                                        "print(v['a'], v['b'][2], v['n'], list(v))",
                                        text});
    EXPECT_EQ(read.output, "中 \"q\" 2.5 -7 ['b', 'a', 'n']\n");

    std::optional<Error> error = Error("stale", 1);
    const auto written = toDataWithError(reply.dictionary(), &error);
    ASSERT_TRUE(written);
    EXPECT_EQ(std::string(written->begin(), written->end()), text);
    EXPECT_EQ(error, std::nullopt);
}

TEST(JSONConversion, ToDataRefusesValuesJSONCannotHold) {
    const Value unfit[] = {Value(plat::Bytes{1}), Value(plat::Date{1}), Value(std::nan("")), Value(INFINITY)};
    for (const auto& value : unfit) {
        std::optional<Error> error;
        // The unfit value sits in a dictionary, in an array, in the outer dictionary, so the
        // refusal has to look below the top level; the fit entry beside it doesn't save the
        // result.
        const plat::Dictionary dictionary{{"ok", 1}, {"nested", plat::Array{Value{{"bad", value}}}}};
        EXPECT_EQ(toDataWithError(dictionary, &error), std::nullopt) << value;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "NSCocoaErrorDomain");
    }
}
