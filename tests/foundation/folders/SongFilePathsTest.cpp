/*
 * Checks how file paths for songs are put together from a folder, a hash or save name, an
 * extension and a quality number. Most cases compare plain path values without touching the disk;
 * the download cases use a temporary folder to show that asking for a path creates nothing. Parts
 * that could lead out of the folder must give no path at all.
 */
#include "foundation/folders/SongFilePaths.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(SongFilePaths, TempAndInfoFilesFromTheHash) {
    const fs::path folder = "/data/Songs";
    EXPECT_EQ(getTempPathWithSongHash(folder, "ABC123"), fs::path("/data/Songs/ABC123.plimoDownloadTemp"));
    EXPECT_EQ(getInfoFileWithSongHash(folder, "ABC123"), fs::path("/data/Songs/info_ABC123.plimoDownloadTemp.info"));
}

TEST(SongFilePaths, CachePathHasTheExtensionOnlyForQualityZero) {
    const fs::path folder = "/data/Songs";
    EXPECT_EQ(getCachePathWithSaveName(folder, "abc", "mp3", 0), fs::path("/data/Songs/abc.mp3"));
    EXPECT_EQ(getCachePathWithSaveName(folder, "abc", "mp3", 3), fs::path("/data/Songs/abc"));
}

TEST(SongFilePaths, DownloadPathByQualityWithCleanName) {
    test::TempDir music;
    // 7 has no folder of its own here and ends up in BQ, the same as 0.
    const std::pair<std::uint64_t, const char*> cases[] = {{3, "HQ"}, {4, "SQ"}, {5, "Cloud"}, {7, "BQ"}, {0, "BQ"}};
    for (const auto& [quality, folder] : cases) {
        EXPECT_EQ(generateDownloadPathWithSaveName(music.path(), "AC/DC: Live", "flac", quality),
                  music / folder / "AC_DC_ Live.flac");
        // A path for a song that may never be stored makes no folder.
        EXPECT_FALSE(fs::exists(music / folder)) << folder;
    }
}

TEST(SongFilePaths, NamesThatWouldLeaveTheFolderGetNoPath) {
    const fs::path folder = "/data/Songs";
    // The s suffix keeps the full length, so the last name really holds a null character. As a
    // plain C string it would end after "a" and be accepted.
    for (const std::string& bad : {""s, "."s, ".."s, "../x"s, "a/b"s, "a\0b"s}) {
        EXPECT_EQ(getTempPathWithSongHash(folder, bad), std::nullopt) << bad;
        EXPECT_EQ(getInfoFileWithSongHash(folder, bad), std::nullopt) << bad;
        EXPECT_EQ(getCachePathWithSaveName(folder, bad, "mp3", 3), std::nullopt) << bad;
    }
    // Quality 0 matters here: only then does the extension become part of the path.
    EXPECT_EQ(getCachePathWithSaveName(folder, "abc", "/../../x", 0), std::nullopt);
    test::TempDir music;
    // Cleaning finds no slash to replace in "..", so the name is refused, while "../etc" below
    // turns into the harmless ".._etc".
    EXPECT_EQ(generateDownloadPathWithSaveName(music.path(), "..", "flac", 4), std::nullopt);
    EXPECT_EQ(generateDownloadPathWithSaveName(music.path(), "abc", "x/y", 4), std::nullopt);
    // Slashes in the save name are cleaned, never followed.
    EXPECT_EQ(generateDownloadPathWithSaveName(music.path(), "../etc", "flac", 4), music / "SQ" / ".._etc.flac");
}
