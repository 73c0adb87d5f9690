/*
 * Checks how a lyric's file name is chosen and made fit for a single folder, and how a stored
 * lyric record is read back. The name tests are pure string work: outside text goes through the
 * escaping and the result is put to the plain-name check. The record test writes small files into
 * a temporary folder and reads each through the completion handler.
 */
#include "lyrics/lookup/LyricFileName.h"
#include "lyrics/lookup/LyricGetterBLL.h"
#include "lyrics/lookup/LyricRecordFile.h"
#include "platform/files/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Text = std::optional<std::string>;

TEST(LyricFileName, FirstNonEmptyOfAccessKeyHashAndKeyword) {
    struct Case {
        Text hash, keyword, accessKey, name;
    };
    // An empty text counts as absent, just like nullopt, so the choice falls through to the next
    // candidate. With nothing usable there is no name at all, rather than a bare ".zql".
    const Case cases[] = {
        {"H", "song", "AK", "AK.zql"},
        {"H", "song", "", "H.zql"},
        {"H", "song", std::nullopt, "H.zql"},
        {"", "song", std::nullopt, "song.zql"},
        {std::nullopt, "夜曲 live", std::nullopt, "夜曲 live.zql"},
        {"", "", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LyricGetterBLL::getLyricFileNameWithHash(c.hash, c.keyword, c.accessKey), c.name)
            << c.hash.value_or("-") << "|" << c.keyword.value_or("-") << "|" << c.accessKey.value_or("-");
    }
}

TEST(LyricFileName, OutsideTextNeverLeavesTheFolder) {
    // A dot is escaped only at the start of the text, while slashes, backslashes, percent signs
    // and NUL bytes are escaped wherever they stand. The explicit length 3 keeps the NUL inside
    // the string.
    const std::pair<std::string, std::string> cases[] = {
        {"8D2A0C", "8D2A0C.zql"},     {"AC/DC - Thunder", "AC%2FDC - Thunder.zql"},
        {"..", "%2E..zql"},           {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd.zql"},
        {".hidden", "%2Ehidden.zql"}, {"a\\b", "a%5Cb.zql"},
        {"100%", "100%25.zql"},       {std::string("a\0b", 3), "a%00b.zql"},
    };
    const std::filesystem::path folder = "/lyrics";
    for (const auto& [text, expected] : cases) {
        const auto name = LyricGetterBLL::getLyricFileNameWithHash(text, std::nullopt, std::nullopt);
        ASSERT_TRUE(name) << text;
        EXPECT_EQ(*name, expected);
        EXPECT_TRUE(isPlainLyricFileName(*name)) << *name;
        // Normalising would resolve a surviving ".." or separator, and the parent would then
        // differ from the folder.
        EXPECT_EQ((folder / *name).lexically_normal().parent_path(), folder) << *name;
    }
    // Different texts keep different names.
    EXPECT_NE(lyricFileComponent("a/b"), lyricFileComponent("a%2Fb"));
    // A name the file system would refuse is refused here first.
    EXPECT_TRUE(isPlainLyricFileName(std::string(255, 'a')));
    EXPECT_FALSE(isPlainLyricFileName(std::string(256, 'a')));
    // Each backslash becomes the three characters %5C, so 90 of them take 270, past the limit of
    // 255 before the suffix is added.
    EXPECT_FALSE(isPlainLyricFileName(lyricFileComponent(std::string(90, '\\')) + "_1.zql.temp"));
}

TEST(LyricRecordFile, ReadsContentOffsetAndTypeOrNothing) {
    const test::TempDir folder;
    struct Case {
        const char* file;  // nullptr: no file
        Text content;
        std::int64_t offset, type;
    };
    // A missing or wrongly typed field falls back by itself: no content, offset 0, type -1.
    const Case cases[] = {
        {R"({"content":"QUJD","offset":-120,"contenttype":1,"status":200})", "QUJD", -120, 1},
        {R"({"content":"QUJD"})", "QUJD", 0, -1},
        {R"({"content":5,"offset":"x"})", std::nullopt, 0, -1},
        {R"([1,2])", std::nullopt, 0, -1},
        {"not json", std::nullopt, 0, -1},
        {"", std::nullopt, 0, -1},
        {nullptr, std::nullopt, 0, -1},
    };
    int index = 0;
    for (const auto& c : cases) {
        const auto file = folder / (std::to_string(index++) + ".zql");
        // An empty string still writes an empty file; only nullptr leaves the path without one.
        if (c.file) plat::writeFileAtomically(file, c.file);
        int calls = 0;
        readLyricInfoWithCompleteHandler(file, [&](const Text& content, std::int64_t offset, std::int64_t type) {
            ++calls;
            EXPECT_EQ(content, c.content) << (c.file ? c.file : "no file");
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(type, c.type);
        });
        // The handler must have run by the time the call returns, once, for failures too.
        EXPECT_EQ(calls, 1);
    }
}

}  // namespace
