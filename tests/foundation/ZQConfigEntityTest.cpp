/*
 * Checks the two-layer lookup of ZQConfigEntity, where downloaded values are tried before default
 * ones. A typed getter takes a downloaded value only if it fits the class asked for, and otherwise
 * falls back to the default layer. On top of this the tests cover splitting URL lists, converting
 * numbers and texts, and parsing JSON held in a text. The last test runs readers and writers of
 * both layers at once and relies on the same fallback to know what a reader may see.
 */
#include "foundation/config/ZQConfigEntity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using plat::Value;

TEST(ZQConfigEntity, UrlsSplitAtEveryBar) {
    ZQConfigEntity entity;
    // Empty parts are kept, so "|x|" gives three entries. A value that is empty as a whole gives
    // no list at all, not a list with one empty URL.
    entity.setDownloadConfig(
        {{"three", "http://a|http://b|http://c"}, {"empty", ""}, {"one", "http://only"}, {"gaps", "|x|"}});
    EXPECT_EQ(entity.urlsOfKey("three"), (std::vector<std::string>{"http://a", "http://b", "http://c"}));
    EXPECT_EQ(entity.urlOfKey("three"), "http://a");
    EXPECT_EQ(entity.urlsOfKey("one"), std::vector<std::string>{"http://only"});
    EXPECT_EQ(entity.urlsOfKey("gaps"), (std::vector<std::string>{"", "x", ""}));
    for (const char* key : {"empty", "missing"}) {
        EXPECT_EQ(entity.urlsOfKey(key), std::nullopt) << key;
        EXPECT_EQ(entity.urlOfKey(key), std::nullopt) << key;
    }
}

TEST(ZQConfigEntity, OnlyAStoredIntegerAboveZeroIsTrue) {
    ZQConfigEntity entity;
    // A boolean true is not an integer here, and neither 1.5 nor the text "1" is converted. The
    // last entry is 2^63, which would turn negative if it were read as a signed 64-bit number.
    entity.setDefaultConfig({{"true", true},
                             {"one", 1},
                             {"zero", 0},
                             {"negative", -3},
                             {"real", 1.5},
                             {"text", "1"},
                             {"null", Value::null()},
                             {"big", std::uint64_t{1} << 63}});
    for (const auto& [key, expected] : std::vector<std::pair<std::string, bool>>{{"true", false},
                                                                                 {"one", true},
                                                                                 {"zero", false},
                                                                                 {"negative", false},
                                                                                 {"real", false},
                                                                                 {"text", false},
                                                                                 {"null", false},
                                                                                 {"missing", false},
                                                                                 {"big", true}}) {
        EXPECT_EQ(entity.boolOfKey(key), expected) << key;
    }
}

TEST(ZQConfigEntity, DownloadedValueHidesTheDefaultOneOfItsClass) {
    ZQConfigEntity entity;
    entity.setDefaultConfig({{"url", "http://default"}, {"list", Value(plat::Array{Value(1)})}, {"n", 1}});
    entity.setDownloadConfig({{"url", "http://downloaded"}, {"list", "not a list"}, {"n", Value::null()}});
    EXPECT_EQ(entity.stringOfKey("url"), "http://downloaded");
    // A downloaded value of another class, or null, leaves the default one.
    EXPECT_EQ(entity.objectOfKey("list", "NSArray"), Value(plat::Array{Value(1)}));
    EXPECT_EQ(entity.numberOfKey("n"), Value(1));
    // The getter for the downloaded layer has no fallback: the default 1 exists, but the answer is
    // absent.
    EXPECT_EQ(entity.downloadConfigObjectOfKey("n", "NSNumber"), Value());
}

TEST(ZQConfigEntity, ClassFiltersConvertNumbersAndTexts) {
    ZQConfigEntity entity;
    entity.setDownloadConfig({{"number", 42}, {"decimal", "2.5"}, {"word", "abc"}, {"dict", Value{{"a", 1}}}});
    EXPECT_EQ(entity.stringOfKey("number"), "42");
    // A text that reads as a number is converted, so "2.5" gives 2.5, while "abc" gives an absent
    // value and not zero.
    EXPECT_EQ(entity.numberOfKey("decimal"), Value(2.5));
    EXPECT_EQ(entity.numberOfKey("word"), Value());
    // A dictionary has no text form for this getter, so it counts as missing.
    EXPECT_EQ(entity.stringOfKey("dict"), std::nullopt);
    EXPECT_EQ(entity.downloadConfigObjectOfKey("dict", "NSDictionary"), Value({{"a", 1}}));
    EXPECT_EQ(entity.downloadConfigObjectOfKey("dict", "NSArray"), Value());
}

TEST(ZQConfigEntity, SettersIgnoreAbsentValuesAndGettersAnswerCopies) {
    ZQConfigEntity entity;
    entity.setDownloadConfigObject("kept", "key");
    // Setting an absent value leaves the stored one in place, so this call cannot be used to
    // delete a key.
    entity.setDownloadConfigObject(Value(), "key");
    EXPECT_EQ(entity.stringOfKey("key"), "kept");

    // Both getters hand out separate dictionaries: changes to them do not reach the entity, and a
    // change has to go through a setter.
    plat::Dictionary copy = entity.getDownloadConfig();
    copy.set("key", "changed");
    plat::Dictionary defaults = entity.defaultConfig();
    defaults.set("other", 1);
    EXPECT_EQ(entity.stringOfKey("key"), "kept");
    EXPECT_EQ(entity.numberOfKey("other"), Value());
}

TEST(ZQConfigEntity, JsonTextsParseIntoMutableContainers) {
    ZQConfigEntity entity;
    entity.setDownloadConfig({{"object", R"({"a": [1, 2]})"},
                              {"array", "[1]"},
                              {"empty", "{}"},
                              {"bad", "{"},
                              {"scalar", "5"},
                              {"number", 7}});
    const Value object = entity.dictionaryInJsonOfKey("object");
    EXPECT_TRUE(object.isDictionary() && object.isMutable());
    EXPECT_EQ(object["a"], Value(plat::Array{Value(1), Value(2)}));
    // Despite the method's name, a JSON array is accepted too, and it is mutable like the
    // dictionary.
    EXPECT_TRUE(entity.dictionaryInJsonOfKey("array").isMutable());
    // An empty object parses but counts as nothing, just like broken JSON, a bare scalar, a
    // missing key or a stored number.
    for (const char* key : {"empty", "bad", "scalar", "missing", "number"}) {
        EXPECT_TRUE(entity.dictionaryInJsonOfKey(key).isAbsent()) << key;
    }
}

// Readers of both layers beside writers of both; run under TSan.
TEST(ZQConfigEntity, ReadersAndWritersOfBothLayersRunTogether) {
    ZQConfigEntity entity;
    entity.setDefaultConfig({{"url", "http://default"}});
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::jthread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const auto url = entity.stringOfKey("url");
                // The default URL is set before the threads start and each later default keeps the
                // prefix, so a reader must find a full URL at any moment, whichever layer answers.
                ASSERT_TRUE(url && url->starts_with("http://"));
                entity.boolOfKey("n");
                ++reads;
            }
        });
    }
    // The writers go on until the readers have run beside them: on a loaded
    // machine the threads may not be scheduled before 2000 writes are done.
    for (int i = 0; i < 2000 || reads.load() < 100; ++i) {
        // Odd rounds store a text. Even rounds store an array, which is of the wrong class for
        // stringOfKey and sends readers to the default layer, so both paths are used during the
        // run.
        entity.setDownloadConfigObject(i % 2 ? Value("http://downloaded") : Value(plat::Array{}), "url");
        entity.setDownloadConfigObject(i, "n");
        // This replaces the whole default layer while readers may be falling back to it.
        if (i % 100 == 0) entity.setDefaultConfig({{"url", "http://default" + std::to_string(i)}});
    }
    stop = true;
    // Destroying the jthreads joins them. The flag must be set first, because the loops watch only
    // that flag and not the stop token.
    readers.clear();
    EXPECT_GT(reads.load(), 0);
}
