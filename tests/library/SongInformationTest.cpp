/*
 * Checks the description built for a song file against what can be learned about the file by other
 * means. A table of paths goes through getSongInfoWithFilePath with hashing off, so quality,
 * singer and title can come only from the path. The naming rule is then tried directly on edge
 * cases, and two further tests use real media, comparing the result with md5sum, a media probe and
 * the clock. Each test that needs files makes them in its own temporary folder.
 */
#include "library/files/OpenFileWithPlimoManager.h"
#include "library/files/SongFileName.h"

#include "LibraryFixture.h"
#include "platform/runloop/Clock.h"
#include "support/GeneratedMedia.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Whole seconds, fractions cut off, so two readings within one second are equal; the time checks
// below therefore allow equality.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(plat::wallClockNow().time_since_epoch()).count();
}

// md5sum prints the 32 hex digits first and the file name after them, so the cut leaves the bare
// digest.
std::string md5sumOf(const fs::path& file) { return test::runProcess({"md5sum", file.string()}).output.substr(0, 32); }

struct NameCase {
    const char* label;
    const char* path;  // below a temporary folder
    int quality;
    const char* singer;
    const char* songName;
    const char* title;
};

class SongInformationNames : public testing::TestWithParam<NameCase> {};

TEST_P(SongInformationNames, FollowFolderAndFileName) {
    const NameCase& c = GetParam();
    test::TempDir dir;
    const fs::path file = dir / c.path;
    // Opening a stream for writing makes no folders, so a path such as "BQ/SQ/x.mp3" needs its
    // parents first.
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is described.
    std::ofstream(file) << "not a song";

    const plat::Value info = OpenFileWithPlimoManager::getSongInfoWithFilePath(file, false);
    EXPECT_EQ(info["quality"].toInt(), c.quality);
    EXPECT_EQ(info["singerName"].toString(), c.singer);
    EXPECT_EQ(info["author_name"].toString(), c.singer);
    EXPECT_EQ(info["songName"].toString(), c.songName);
    EXPECT_EQ(info["song_name"].toString(), c.title);
    EXPECT_EQ(info["name"].toString(), file.filename().string());
    EXPECT_EQ(info["path"].toString(), file.string());
}

// Spaces around a hyphen are kept ("Artist " and " Title"), and of "a-b-c" the title is just the
// middle part. "mp3mix.mp3" becomes "mix": the extension's text goes from the front of the name
// too. "HQ/BQ/x.mp3" rates 3, as a lone HQ folder does.
INSTANTIATE_TEST_SUITE_P(Table, SongInformationNames,
                         testing::Values(NameCase{"HqFolder", "music/HQ/A-B.mp3", 3, "A", "A-B", "B"},
                                         NameCase{"SpacedHyphen", "Artist - Title.flac", 0, "Artist ", "Artist - Title",
                                                  " Title"},
                                         NameCase{"NoHyphen", "Title.mp3", 0, "未知歌手", "Title", "未知歌曲"},
                                         NameCase{"ExtensionInName", "mp3mix.mp3", 0, "未知歌手", "mix", "未知歌曲"},
                                         NameCase{"BqAndSq", "BQ/SQ/x.mp3", 4, "未知歌手", "x", "未知歌曲"},
                                         NameCase{"SqAndCloud", "SQ/Cloud/x.mp3", 2, "未知歌手", "x", "未知歌曲"},
                                         NameCase{"HqAndBq", "HQ/BQ/x.mp3", 3, "未知歌手", "x", "未知歌曲"},
                                         NameCase{"TwoHyphens", "a-b-c.wav", 0, "a", "a-b-c", "b"},
                                         NameCase{"NoExtension", "README", 0, "未知歌手", "README", "未知歌曲"}),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// No hyphen means no singer at all, whereas "-x.mp3" has a singer that is present but empty.
TEST(SongFileName, EdgesOfTheNameRule) {
    EXPECT_EQ(songFileName("", "").baseName, "");
    EXPECT_FALSE(songFileName("", "").singer);
    EXPECT_EQ(songFileName("mp3.mp3", "mp3").baseName, "");
    EXPECT_EQ(songFileName("-x.mp3", "mp3").singer, "");
    EXPECT_EQ(songFileName("x-.mp3", "mp3").title, "");
}

TEST(SongInformation, DescribesARealSong) {
    test::CapturedLog log;
    test::TempDir dir;
    const fs::path file = dir / "Tone Maker-Sine.mp3";
    // Copied under a new name because the singer is read from the file name: "Tone Maker-Sine.mp3"
    // must give "Tone Maker".
    fs::copy_file(test::generatedMedia("tagged.mp3"), file);
    // Taken before the call, so that add_time must lie between this reading and the one made in
    // the check.
    const auto before = nowSeconds();

    const plat::Value info = OpenFileWithPlimoManager::getSongInfoWithFilePath(file);

    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    EXPECT_EQ(info["size"].toInt(), size);
    EXPECT_EQ(info["fileSize"].toInt(), size);
    const auto probed = test::probeMedia(file);
    EXPECT_EQ(info["bitrate"].toInt(), std::stoll(probed.at("bit_rate")));
    // The probe reports seconds and the description milliseconds, hence the factor; 1 ms is left
    // for rounding.
    EXPECT_NEAR(info["duration"].toDouble(), std::stod(probed.at("duration")) * 1000, 1);
    EXPECT_EQ(info["album_name"].toString(), "Tones");
    EXPECT_EQ(info["albumName"].toString(), "Tones");
    EXPECT_EQ(info["album_audio_id"], plat::Value(0));
    EXPECT_EQ(info["audio_id"], plat::Value(0));
    EXPECT_EQ(info["ext"].toString(), "mp3");
    EXPECT_EQ(info["singerName"].toString(), "Tone Maker");
    const std::string md5 = md5sumOf(file);
    EXPECT_EQ(info["hash"].toString(), md5);
    EXPECT_EQ(info["hash_std"].toString(), md5);
    EXPECT_GE(info["add_time"].toInt(), before);
    EXPECT_LE(info["add_time"].toInt(), nowSeconds());
    EXPECT_TRUE(info["add_time"].isInteger());
    EXPECT_NE(log.text().find("Debug:URL:" + file.string()), std::string::npos);
}

TEST(SongInformation, WithoutHashingOrAFileStillDescribes) {
    test::TempDir dir;
    const fs::path song = dir / "A-B.flac";
    fs::copy_file(test::generatedMedia("tagged.flac"), song);
    const plat::Value unhashed = OpenFileWithPlimoManager::getSongInfoWithFilePath(song, false);
    // The fallback text would come back for a missing entry, so an empty result shows that the key
    // is there and holds "".
    EXPECT_EQ(unhashed["hash"].toString("absent"), "");
    EXPECT_EQ(unhashed["hash_std"].toString("absent"), "");
    EXPECT_EQ(unhashed["album_name"].toString(), "Flac Tones");

    // The folder "gone" is never made. Sizes are then left out, duration, bitrate, album and hash
    // are present but zero or empty, and the names still follow the path.
    const plat::Value missing = OpenFileWithPlimoManager::getSongInfoWithFilePath(dir / "gone" / "C-D.mp3");
    EXPECT_FALSE(missing.dictionary().contains("size"));
    EXPECT_FALSE(missing.dictionary().contains("fileSize"));
    EXPECT_EQ(missing["duration"].toInt(-1), 0);
    EXPECT_EQ(missing["bitrate"].toInt(-1), 0);
    EXPECT_EQ(missing["album_name"].toString("absent"), "");
    EXPECT_EQ(missing["hash"].toString("absent"), "");
    EXPECT_EQ(missing["singerName"].toString(), "C");
    EXPECT_EQ(missing["song_name"].toString(), "D");
}

}  // namespace
