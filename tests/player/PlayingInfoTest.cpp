/*
 * Tests the record of the playing song: what clear resets, how its lock orders threads, how titles
 * and hashes are compared, and how a file's MD5 is found. The shared record, the installed
 * services and the remembered file hashes are static and carry over from test to test within a
 * process. Tests therefore work on files in fresh temporary folders, clear the shared record after
 * changing it and uninstall any store they install. The hash tests go from plain content through
 * the installed store to the limit of the in-memory cache.
 */
#include "player/playback/PlayingInfo.h"

#include "platform/files/AtomicFile.h"

#include "TestLyricSide.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <random>
#include <thread>

#include <sys/stat.h>

using plat::Value;

namespace {

// Sets values that differ from the cleared state, so that a later check can tell a reset field
// from a kept one. The lyric model is left to the caller, who needs the pointer for comparison.
void fillEveryField(PlayingInfo& info) {
    info.isItunesMusic = true;
    info.songHash = info.localHash = info.remoteHash = "H";
    info.songName = info.singerName = info.singerID = "N";
    info.filePath = "/p";
    info.extName = "mp3";
    info.album_audio_id = info.audio_id = "7";
    info.albumName = "A";
    info.UID4Lyric = "H.zql";
    info.singers = {Value("S")};
    info.duration = 1000;
    info.fileSize = 2000;
    info.qualityType = 5;
    info.priority = 3;
    info.isPriority = true;
    info.countOfComment = 9;
    info.auth = ZQAuth("search", "album-1", true, 10);
    info.URLOfBookmarkAccessing = "/b";
    info.loadingInfo = Value{{"error", 4}};
    info.playStatus = PlayingInfo::kStatusPlaying;
    info.cacheAvgSpeed = info.cacheCurrentSpeed = 11;
}

}  // namespace

TEST(PlayingInfo, ClearResetsTheSongAndKeepsTheRest) {
    PlayingInfo info;
    fillEveryField(info);
    const auto lyric = std::make_shared<test::TestLyricModel>(std::nullopt);
    info.lyricModel = lyric;
    info.clear();
    // Reset.
    EXPECT_EQ(info.songHash + info.localHash + info.remoteHash, "");
    // The joined string is empty only if each part is, so one check covers five fields.
    EXPECT_EQ(info.songName + info.singerID + info.filePath + info.extName + info.albumName, "");
    EXPECT_EQ(info.album_audio_id + info.audio_id, "");
    EXPECT_EQ(info.duration, 0);
    EXPECT_EQ(info.qualityType, 0u);
    EXPECT_FALSE(info.isPriority);
    EXPECT_FALSE(info.auth.isDownload());
    // A cleared album ID is absent, whereas a cleared module is an empty string.
    EXPECT_EQ(info.auth.albumID(), std::nullopt);
    EXPECT_EQ(info.auth.module(), "");
    EXPECT_TRUE(info.loadingInfo.isAbsent());
    // Before clear the sum is 11 + 11 + 9 = 31; as the values are positive, a single field left
    // over would keep it above zero.
    EXPECT_EQ(info.cacheAvgSpeed + info.cacheCurrentSpeed + info.countOfComment, 0);
    EXPECT_TRUE(info.singers.empty());
    EXPECT_EQ(info.playStatus, PlayingInfo::kStatusStopped);
    EXPECT_TRUE(info.isStopped());
    // Kept.
    EXPECT_TRUE(info.isItunesMusic);
    // The singer's name stays although the song name and the singer's ID, filled with the same
    // "N", are reset.
    EXPECT_EQ(info.singerName, "N");
    // The auth object is reset in part: its privilege and downloadAsk survive, while its module,
    // album ID and download flag do not.
    EXPECT_EQ(info.auth.privilege(), 10);
    EXPECT_TRUE(info.auth.downloadAsk());
    EXPECT_EQ(info.UID4Lyric, "H.zql");
    EXPECT_EQ(info.lyricModel, lyric);
    EXPECT_EQ(info.fileSize, 2000u);
    // The number stays even though the isPriority flag beside it is reset.
    EXPECT_EQ(info.priority, 3);
    EXPECT_EQ(info.URLOfBookmarkAccessing, std::filesystem::path("/b"));
}

TEST(PlayingInfo, TheSharedRecordStartsClearedAndStopped) {
    const auto& info = PlayingInfo::shared();
    EXPECT_EQ(info.get(), PlayingInfo::shared().get());
    // The record is its own mutex, so it is held while the fields are read and changed.
    std::lock_guard held(*info);
    EXPECT_TRUE(info->isStopped());
    EXPECT_EQ(info->songHash, "");
    EXPECT_FALSE(info->auth.isDownload());
    EXPECT_FALSE(info->isDownloading());
    info->songHash = "ABC";
    EXPECT_EQ(info->fileKey(), "ABC");
    info->playStatus = PlayingInfo::kStatusPaused;
    EXPECT_FALSE(info->isStopped());
    // Puts the shared record back for later tests. The lock is still held here, which works
    // because it is recursive.
    info->clear();
}

TEST(PlayingInfo, TheRecordIsARecursiveLockThatHoldsOffOtherThreads) {
    const auto& info = PlayingInfo::shared();
    std::unique_lock held(*info);
    info->clear();  // takes the lock again on the same thread
    // Has to run on another thread, since the owner's own try_lock would succeed on a recursive
    // lock.
    auto other = std::async(std::launch::async, [&] { return info->try_lock(); });
    EXPECT_FALSE(other.get());
    held.unlock();
    // A single unlock must have been enough: a level left locked by clear would make this attempt
    // fail. The thread that gets the lock also has to release it, or the shared record would stay
    // locked.
    auto after = std::async(std::launch::async, [&] {
        const bool got = info->try_lock();
        if (got) info->unlock();
        return got;
    });
    EXPECT_TRUE(after.get());
}

TEST(PlayingInfo, FitSongNameIsTheTitleWithoutBracketedParts) {
    // The title starts after the first " - ", so "A - B - C" gives "B - C". Bracketed parts are
    // cut out, and spaces and tabs at both ends are trimmed, but a newline stays: "\tB\n " becomes
    // "B\n". If nothing but blanks follows the separator, the whole name comes back unchanged,
    // trailing blanks included.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Singer - Title【Live】", "Title"},
        {"A - B - C", "B - C"},
        {"NoSeparator【x】", "NoSeparator"},
        {"Name - ", "Name - "},
        {"A - \tB\n ", "B\n"},
        {"A -  \t ", "A -  \t "},
        {"", ""},
    };
    PlayingInfo info;
    for (const auto& [songName, fit] : cases) {
        info.songName = songName;
        EXPECT_EQ(info.getFitSongName(), fit) << songName;
    }
}

TEST(PlayingInfo, CurrencyIsEqualityOnlyWhenBothHashesAreGiven) {
    struct Case {
        std::string recorded;
        std::string asked;
        bool current;
    };
    // A missing hash on either side counts as current. With both given the comparison is exact, so
    // "ABC" and "abc" are different songs.
    const std::vector<Case> cases = {
        {"ABC", "", true},    {"", "ABC", true},     {"", "", true},
        {"ABC", "ABC", true}, {"ABC", "abc", false}, {"ABC", "ABD", false},
    };
    PlayingInfo info;
    for (const auto& [recorded, asked, current] : cases) {
        info.songHash = recorded;
        EXPECT_EQ(info.isCurrentSong(asked), current) << recorded << " / " << asked;
    }
}

TEST(PlayingInfo, CurrencyWaitsForASongChangeInProgress) {
    PlayingInfo info;
    std::unique_lock changing(info);
    info.songHash = "OLD";
    EXPECT_TRUE(info.isCurrentSong("OLD")) << "the holder may ask itself";

    // Shows that the other thread has started. Without it, the timeout below might only mean that
    // the thread had not run yet.
    std::latch asking(1);
    auto answer = std::async(std::launch::async, [&] {
        asking.count_down();
        return info.isCurrentSong("NEW");
    });
    asking.wait();
    // An ASSERT here could hang the test: leaving early destroys the future first, which waits for
    // its thread, while that thread waits for the lock that is released only afterwards.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "answered in the middle of a song change";
    // Changed while still locked. Compared with "OLD" the answer would be false, so true proves
    // that the comparison came after the change.
    info.songHash = "NEW";
    changing.unlock();
    EXPECT_TRUE(answer.get()) << "answered for the song being replaced";
}

TEST(PlayingInfo, LocalHashIsTheLowerCaseMd5OfTheFileBytes) {
    test::TempDir dir;
    struct Case {
        std::string content;
        std::string md5;
    };
    // The third content needs its explicit length of 3; built from the literal alone, the string
    // would end at the zero byte and hold just "a".
    const std::vector<Case> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A file of its own for each case, so that no hash remembered for an earlier path can
        // answer.
        const auto file = dir / ("f" + std::to_string(i));
        ASSERT_TRUE(plat::writeFileAtomically(file, cases[i].content));
        EXPECT_EQ(PlayingInfo::getLocalHashWithPath(file), cases[i].md5) << i;
    }
    EXPECT_FALSE(PlayingInfo::getLocalHashWithPath(dir / "missing"));
    EXPECT_FALSE(PlayingInfo::getLocalHashWithPath(dir.path()));
}

TEST(PlayingInfo, LocalHashAgreesWithMd5sum) {
    test::TempDir dir;
    // The fixed seed gives the same bytes on each run, which keeps a failure repeatable.
    std::mt19937 random(7);
    std::string odd(200000, '\0');  // not a whole number of read blocks
    for (auto& c : odd) c = static_cast<char>(random());
    for (const std::string& content : {std::string(), std::string("abc"), odd}) {
        const auto file = dir / ("f" + std::to_string(content.size()));
        ASSERT_TRUE(plat::writeFileAtomically(file, content));
        const auto md5sum = test::runProcess({"md5sum", file.string()});
        ASSERT_EQ(md5sum.exitCode, 0);
        // md5sum prints 32 hex digits followed by the file name, so the first 32 characters are
        // the hash.
        EXPECT_EQ(PlayingInfo::getLocalHashWithPath(file), md5sum.output.substr(0, 32)) << content.size();
    }
}

TEST(PlayingInfo, LocalHashOfWhatIsNoPlainFileIsNothingAtOnce) {
    test::TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening the FIFO would wait for a writer forever.
    EXPECT_FALSE(PlayingInfo::getLocalHashWithPath(fifo));
    EXPECT_FALSE(PlayingInfo::getLocalHashWithPath(dir.path()));
    // Reading this device never reaches an end, so it has to be turned down by its type before any
    // hashing starts.
    EXPECT_FALSE(PlayingInfo::getLocalHashWithPath("/dev/zero"));
}

namespace {

// A song hash store in memory. Its map is public so that a test can plant a hash and see what was
// recorded.
class MapSongHashStore : public PlayingSongHashStore {
public:
    std::optional<std::string> hashWithPath(const std::filesystem::path& path) override {
        // Uses find because operator[] would add an empty entry for an unknown path and spoil the
        // count of recorded files.
        const auto it = hashes.find(path);
        return it == hashes.end() ? std::nullopt : std::optional(it->second);
    }
    void setHash(const std::string& hash, const std::filesystem::path& path) override { hashes[path] = hash; }

    std::map<std::filesystem::path, std::string> hashes;
};

// Installs a store for one scope and removes it at the end, even after a failed ASSERT. The store
// member is ready when the constructor body runs, although it is declared below it.
struct InstalledHashStore {
    InstalledHashStore() { PlayingInfo::installServices({nullptr, store}); }
    ~InstalledHashStore() { PlayingInfo::installServices({}); }
    const std::shared_ptr<MapSongHashStore> store = std::make_shared<MapSongHashStore>();
};

}  // namespace

TEST(PlayingInfo, LocalHashGoesThroughTheInstalledSongHashStore) {
    InstalledHashStore installed;
    test::TempDir dir;
    const auto recorded = dir / "recorded.mp3";
    const auto fresh = dir / "fresh.mp3";
    ASSERT_TRUE(plat::writeFileAtomically(recorded, "abc"));
    ASSERT_TRUE(plat::writeFileAtomically(fresh, "abc"));
    // Deliberately not the MD5 of "abc", so the result shows whether the store or the file gave
    // the answer.
    installed.store->hashes[recorded] = "recorded hash";

    EXPECT_EQ(PlayingInfo::getLocalHashWithPath(recorded), "recorded hash") << "the file was read again";
    EXPECT_EQ(PlayingInfo::getLocalHashWithPath(fresh), "900150983cd24fb0d6963f7d28e17f72");
    // A hash computed because the store had none is written back to it under the file's path.
    EXPECT_EQ(installed.store->hashes[fresh], "900150983cd24fb0d6963f7d28e17f72");

    EXPECT_FALSE(PlayingInfo::getLocalHashWithPath(dir / "missing.mp3"));
    EXPECT_EQ(installed.store->hashes.size(), 2u) << "a missing file was recorded";
}

TEST(PlayingInfo, LocalHashFollowsAFileThatChangedSinceItWasHashed) {
    test::TempDir dir;
    const auto file = dir / "song.mp3";
    ASSERT_TRUE(plat::writeFileAtomically(file, "abc"));
    EXPECT_EQ(PlayingInfo::getLocalHashWithPath(file), "900150983cd24fb0d6963f7d28e17f72");
    // One byte longer than before, so the two versions differ in size even if both writes get the
    // same timestamp.
    ASSERT_TRUE(plat::writeFileAtomically(file, "abcd"));
    EXPECT_EQ(PlayingInfo::getLocalHashWithPath(file), "e2fc714c4727ee9395f324cd2e7f331f");
}

TEST(PlayingInfo, LocalHashOfALargeSparseFile) {
    test::TempDir dir;
    const auto file = dir / "big.flac";
    { std::ofstream(file).close(); }
    // Makes 3,145,735 bytes without writing them, as the added range reads as zeros. The extra 7
    // bytes leave a short last piece after the whole mebibytes.
    std::filesystem::resize_file(file, 3 * 1024 * 1024 + 7);
    // MD5 of 3 MiB + 7 zero bytes, as md5sum gives it.
    EXPECT_EQ(PlayingInfo::getLocalHashWithPath(file), "ff259903104f11c83ed1b83b05bd38b5");
}

namespace {

// Gives the file new bytes of the same size and its old modification time,
// so only a remembered hash can still give the old bytes' hash.
void replaceUnnoticed(const std::filesystem::path& file, const std::string& content) {
    // Read before the write, which would change it. The stream below is a temporary and closes at
    // the end of its statement, so no late flush can alter the time once it is restored.
    const auto modified = std::filesystem::last_write_time(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    std::filesystem::last_write_time(file, modified);
}

}  // namespace

TEST(PlayingInfo, LocalHashesAreRememberedForTheMostRecentlyUsedFilesOnly) {
    test::TempDir dir;
    const auto oldest = dir / "oldest.mp3";
    const auto recent = dir / "recent.mp3";
    ASSERT_TRUE(plat::writeFileAtomically(oldest, "abc"));
    ASSERT_TRUE(plat::writeFileAtomically(recent, "abc"));
    const std::string md5abc = "900150983cd24fb0d6963f7d28e17f72";
    ASSERT_EQ(PlayingInfo::getLocalHashWithPath(oldest), md5abc);
    ASSERT_EQ(PlayingInfo::getLocalHashWithPath(recent), md5abc);

    // Enough other files to fill the cache once `oldest` is the least
    // recently used; `recent` is used again halfway.
    for (std::size_t i = 0; i + 1 < PlayingInfo::kLocalHashCacheSize; ++i) {
        // The loop makes one file fewer than the limit N. Together with the two above that is N +
        // 1 hashes, one too many, so the least recently used must go. Hashes left by earlier tests
        // are older still and go before it.
        const auto other = dir / ("other" + std::to_string(i));
        { std::ofstream(other).close(); }
        ASSERT_TRUE(PlayingInfo::getLocalHashWithPath(other));
        if (i == PlayingInfo::kLocalHashCacheSize / 2) {
            ASSERT_EQ(PlayingInfo::getLocalHashWithPath(recent), md5abc);
        }
    }

    // Both files now hold "xyz", so the MD5 of "abc" can only come from memory and the MD5 of
    // "xyz" only from a new read.
    replaceUnnoticed(oldest, "xyz");
    replaceUnnoticed(recent, "xyz");
    EXPECT_EQ(PlayingInfo::getLocalHashWithPath(recent), md5abc) << "a recent hash was forgotten";
    EXPECT_EQ(PlayingInfo::getLocalHashWithPath(oldest), "d16fb36f0911f878998c136191af705e")
        << "the least recently used hash was kept past the limit";
}
