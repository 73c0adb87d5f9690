// The page's play command through the real page host, chain, handler and
// audio player, whose play tasks are served over real cache streams.
#include "MusicCommandsFixture.h"

#include "download/center/ZQDownloadCenter.h"
#include "download/downloader/Downloader.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "library/bookmark/Bookmark.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/value/Json.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "player/playback/ZQTovuPlayerManager.h"
#include "shell/ShellCmdHandlerServices.h"

#include "support/GeneratedMedia.h"
#include "support/PlayedAudio.h"
#include "support/ScopedEnv.h"
#include "support/StreamPlayTasks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

using plat::Value;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Error code 0 goes with accepted commands and also with those refused for their parameters;
// status tells the two apart.
Value playReply(std::int64_t status, const std::string& msg, std::int64_t errorCode) {
    return Value{{"status", status}, {"msg", msg}, {"errorCode", errorCode}};
}

/// A local file refused before it plays, with the reason a page shows.
Value refusedReply(const std::string& reason) {
    return Value{{"status", 0}, {"msg", kPlimoPlayErrorDomain}, {"errorCode", 1}, {"reason", reason}};
}

/// The music commands over the shared audio player, which plays into the
/// sink a test chooses (none by default).
class MusicPlayCommandTest : public test::MusicPlayTest {
protected:
    // The base class sets up first. Then songs are served from the test's own play tasks, and the
    // shared current song is emptied, so nothing from an earlier test shows up in a comparison.
    void SetUp() override {
        test::MusicPlayTest::SetUp();
        ZQAudioPlayer::installPlayTaskSource(tasks);
        // The shared player keeps the volume an earlier test of this process
        // left; the played samples are compared at full volume.
        ZQAudioPlayer::shared()->setVolume(1);
        const auto& info = PlayingInfo::shared();
        // PlayingInfo is itself the lock for its fields, so reads and writes in these tests hold
        // it.
        std::lock_guard lock(*info);
        info->clear();
    }
    // The engine's last reports for a song land before the next test.
    void TearDown() override {
        // The player outlives the test, so it is stopped and then waited for while the main loop
        // runs. Only after that are the play tasks taken away and the base class torn down, in the
        // reverse order of SetUp.
        const auto& player = ZQAudioPlayer::shared();
        player->stop();
        const auto& stream = player->player();
        EXPECT_TRUE(plat::RunLoop::main().runUntil(
            [&] {
                const PlimoPlayer::EngineState state = stream->getStatus();
                return state == PlimoPlayer::EngineState::Idle || state == PlimoPlayer::EngineState::Stopped;
            },
            test::scaled(20s)));
        // The condition is never true, so the loop simply runs for 100 ms and delivers reports
        // that are still queued. The result is ignored because it always ends by timeout.
        plat::RunLoop::main().runUntil([] { return false; }, 100ms);
        ZQAudioPlayer::installPlayTaskSource(nullptr);
        test::MusicPlayTest::TearDown();
    }

    Value play(const Value& params) { return now(MusicCmd::PlaySong, params); }

    // Set while the fixture is constructed, so it holds before SetUp touches the player. The sink
    // tests put their own value over it in an inner block.
    const test::ScopedEnv sink{"PLIMO_AUDIO_SINK", "manual"};
    const test::TempDir dir;
    // Declared after `dir` because it is built from its path, and members are initialised in the
    // order of declaration.
    const std::shared_ptr<test::StreamPlayTasks> tasks = std::make_shared<test::StreamPlayTasks>(dir.path());
};

/// The current song's fields that the play command fills.
struct Song {
    bool isItunesMusic = false;
    std::string songName;
    std::string songHash;
    std::string filePath;
    std::string extName;
    std::string singerName;
    std::string albumName;
    std::uint64_t qualityType = 0;
    std::uint64_t fileSize = 0;
    std::int64_t duration = 0;
    std::string album_audio_id;
    std::string audio_id;

    // Copies the fields under one lock, so the comparison sees a single state. The values are
    // matched to the members by position: exchanging two of the neighbouring strings would still
    // compile and compare the wrong fields.
    static Song current() {
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        return {info->isItunesMusic, info->songName,   info->songHash,       info->filePath,
                info->extName,       info->singerName, info->albumName,      info->qualityType,
                info->fileSize,      info->duration,   info->album_audio_id, info->audio_id};
    }
    // Compares all twelve fields, so a field that was changed by mistake fails a case as surely as
    // one that was not filled.
    bool operator==(const Song&) const = default;
    // Lets a failed comparison print both songs field by field, not as raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Song& s) {
        return out << "{" << s.isItunesMusic << ", " << s.songName << ", " << s.songHash << ", " << s.filePath << ", "
                   << s.extName << ", " << s.singerName << ", " << s.albumName << ", " << s.qualityType << ", "
                   << s.fileSize << ", " << s.duration << ", " << s.album_audio_id << ", " << s.audio_id << "}";
    }
};

// Puts a known song in place before a play command. The album name is the marker: the command's
// parameters do not carry it, so whether "Prior album" is still there tells if the old song was
// cleared.
void setPrior(const std::string& songHash) {
    const auto& info = PlayingInfo::shared();
    std::lock_guard lock(*info);
    info->clear();
    info->isItunesMusic = false;
    info->songName = "Prior";
    info->singerName = "";
    info->fileSize = 0;
    info->songHash = songHash;
    info->albumName = "Prior album";
}

}  // namespace

TEST_F(MusicPlayCommandTest, ThePlayCommandFillsTheCurrentSongByItsParams) {
    const std::string tone = test::generatedMedia("tone.wav").string();
    // Lies in the test's own folder but is never created.
    const std::string missing = (dir / "missing.mp3").string();
    // A readable file of no audio type, outside the user's music.
    const test::TempDir outside;
    const std::string secret = (outside / "shadow").string();
    ASSERT_TRUE(plat::writeFileAtomically(outside / "shadow", "secret"));
    // value() throws when the text does not parse, which ends the test at once instead of running
    // every case with empty parameters.
    const Value full = plat::json::parse(R"({"songName": "S - T", "singer": "S", "hash": "ab12", "ext": "flac",
        "size": 1000, "quality": "sq", "duration": 2000, "privilege": 8, "module": "m", "album_id": "7",
        "album_audio_id": "8", "audio_id": 9})")
                           .value();
    // Builds a case from the full parameters: first the changes are set, then the named keys are
    // removed. with({{"path", missing}}, {"hash"}) is thus the full song with a path and without
    // its hash.
    const auto with = [&](std::initializer_list<plat::Dictionary::Entry> changes,
                          std::initializer_list<const char*> removed = {}) {
        plat::Dictionary params = full.dictionary();
        for (const auto& [key, value] : changes) params.set(key, value);
        for (const char* key : removed) params.erase(key);
        return Value(std::move(params));
    };
    // What the full parameters turn into: "sq" becomes quality type 4, the number 9 becomes the
    // text "9", and the album name is empty because the old song was cleared.
    const Song played{false, "S - T", "ab12", "", "flac", "S", "", 4, 1000, 2000, "8", "9"};
    const auto playedWith = [&](auto change) {
        Song song = played;
        change(song);
        return song;
    };
    struct Case {
        const char* what;
        std::string priorHash;
        Value params;
        Value reply;
        Song song;
    };
    // The song as setPrior("ff") leaves it, expected again where a command is refused before it
    // fills anything.
    const Song prior{false, "Prior", "ff", "", "", "", "Prior album", 0, 0, 0, "", ""};
    // Each case gives the hash of the prior song, the parameters, the reply and the song
    // afterwards. Gaps in optional fields keep status 1, name the first problem in the text and
    // fall back to a default: no quality gives type 2, and a missing size gives 0. As in
    // downloads, a cloud song has type 5 whatever its quality says. A hash such as "../x" counts
    // as missing.
    const std::vector<Case> cases{
        {"every field, over a song with a hash", "ff", full, playReply(1, "", 0), played},
        {"over a song without a hash, which is not cleared", "", full, playReply(1, "", 0),
         playedWith([](Song& s) { s.albumName = "Prior album"; })},
        {"no hash nor path", "ff", with({{"isITunes", true}}, {"hash"}), playReply(0, "hash或者path参数不存在", 0),
         playedWith([&](Song& s) {
             // A refusal over the parameters leaves the prior song as it was, apart from
             // isItunesMusic, which is taken over before the hash and path are checked.
             s = prior;
             s.isItunesMusic = true;
         })},
        {"no song name", "ff", with({{"isITunes", true}}, {"songName"}), playReply(0, "歌曲名为空", 0),
         playedWith([&](Song& s) {
             // The same holds for a missing song name: the flag has changed already, the rest has
             // not.
             s = prior;
             s.isItunesMusic = true;
         })},
        {"a hash that is no hash", "ff", with({{"hash", "../x"}}), playReply(0, "hash或者path参数不存在", 0), prior},
        {"quality h", "ff", with({{"quality", "hq"}}), playReply(1, "", 0),
         playedWith([](Song& s) { s.qualityType = 3; })},
        {"quality as a number", "ff", with({{"quality", 320}}), playReply(1, "", 0),
         playedWith([](Song& s) { s.qualityType = 2; })},
        {"no quality", "ff", with({}, {"quality"}), playReply(1, "quality为空", 0),
         playedWith([](Song& s) { s.qualityType = 2; })},
        {"a cloud song", "ff", with({{"isCloud", true}}), playReply(1, "", 0),
         playedWith([](Song& s) { s.qualityType = 5; })},
        {"neither size nor privilege", "ff", with({}, {"size", "privilege"}), playReply(1, "privilege为空", 0),
         playedWith([](Song& s) { s.fileSize = 0; })},
        {"no singer, no album-audio id", "ff", with({}, {"singer", "album_audio_id"}),
         playReply(1, "singer参数有误", 0), playedWith([](Song& s) {
             // The missing singer is what the reply names. The missing album-audio id is not
             // mentioned and becomes the text "0", not an empty string.
             s.singerName = "";
             s.album_audio_id = "0";
         })},
        {"an ext that could leave its folder", "ff", with({{"ext", "../flac"}}), playReply(1, "ext参数错误", 0),
         playedWith([](Song& s) { s.extName = "mp3"; })},
        {"a music-library song keeps no hash", "ff", with({{"isITunes", true}, {"path", tone}, {"ext", "wav"}}),
         playReply(1, "", 0), playedWith([&](Song& s) {
             // The parameters still carry the hash "ab12", but for a music-library song the path
             // decides and the hash is dropped.
             s.isItunesMusic = true;
             s.songHash = "";
             s.filePath = tone;
             s.extName = "wav";
         })},
        {"a file that is not there", "ff", with({{"path", missing}}, {"hash"}), refusedReply("not found"),
         playedWith([&](Song& s) {
             // Here the parameters were in order and only the file failed, so the new song has
             // already replaced the prior one when the refusal is sent.
             s.songHash = "";
             s.filePath = missing;
         })},
        {"a file the page may not name reads as one that cannot be", "ff", with({{"path", secret}}, {"hash"}),
         refusedReply("cannot be read"), playedWith([&](Song& s) {
             // The file exists and can be read, yet it is outside the music folder and has no
             // audio extension. The reply does not reveal that it exists, and the song is filled
             // as in the case before.
             s.songHash = "";
             s.filePath = secret;
         })},
    };
    for (const auto& c : cases) {
        // Every case starts from the same song again, since the one before has left its own
        // behind.
        setPrior(c.priorHash);
        EXPECT_EQ(play(c.params), c.reply) << c.what;
        EXPECT_EQ(Song::current(), c.song) << c.what;
    }

    // The table compares only the fields of Song. This second run looks at the others: the rights,
    // the lyric id, the priority and the request made to the play tasks.
    setPrior("ff");
    play(full);
    const auto& info = PlayingInfo::shared();
    // Taken after play() has returned, because the command fills the same object, and held while
    // the fields are read.
    std::lock_guard lock(*info);
    EXPECT_EQ(info->auth.module(), "m");
    EXPECT_EQ(info->auth.albumID(), "7");
    EXPECT_EQ(info->auth.privilege(), 8);
    // The same kind of rights object reports true for a song passed to the download command.
    EXPECT_FALSE(info->auth.isDownload());
    // The lyric id is the song's hash with ".zql" added.
    EXPECT_EQ(info->UID4Lyric, "ab12.zql");
    EXPECT_TRUE(info->isPriority);
    EXPECT_EQ(info->priority, 1);
    // Calling back() on an empty list is undefined, so the test stops here if nothing was
    // requested.
    ASSERT_FALSE(tasks->requests().empty());
    EXPECT_EQ(tasks->requests().back().songHash, "ab12");
}

TEST_F(MusicPlayCommandTest, ACloudSongPlaysItsBookmarkedFile) {
    const fs::path song = dir / "cloud.wav";
    fs::copy_file(test::generatedMedia("tone.wav"), song);
    // Stored under the upper-case hash and played below with the lower-case one, so the lookup
    // must ignore case. The command gets no path; the bookmark is the only source of the file.
    Bookmark::shared()->setCloudURL(song, "CDEF01");
    EXPECT_EQ(play(Value{{"songName", "C"},
                         {"hash", "cdef01"},
                         {"isCloud", true},
                         {"ext", "wav"},
                         {"size", 1},
                         {"quality", "sq"},
                         {"duration", 1},
                         {"privilege", 0},
                         {"singer", "S"}}),
              playReply(1, "", 0));
    const auto& info = PlayingInfo::shared();
    std::lock_guard lock(*info);
    // Both fields must name the bookmarked file: one as the URL whose access is in use, the other
    // as the path that is played.
    EXPECT_EQ(info->URLOfBookmarkAccessing, song);
    EXPECT_EQ(info->filePath, song.string());
    EXPECT_EQ(info->auth.albumID(), "0") << "a cloud song's album is its album-audio id";
}

TEST_F(MusicPlayCommandTest, ASongWithoutAHashGetsItsFilesHashOffTheMainThread) {
    const fs::path song = dir / "local.wav";
    fs::copy_file(test::generatedMedia("tone.wav"), song);
    // Only the status is compared, since this test is about the hash that follows and not about
    // the reply.
    EXPECT_EQ(play(Value{{"songName", "L"},
                         {"path", song.string()},
                         {"ext", "wav"},
                         {"size", 1},
                         {"quality", "sq"},
                         {"duration", 1},
                         {"privilege", 0},
                         {"singer", "S"}})["status"],
              Value(1));
    // Worked out from the file by the test itself, not taken from the player.
    const std::string expected = test::md5sum(song);
    // The hash is not there yet when play() returns. The lock is taken anew for each look and
    // released in between, so that the thread doing the hashing can store its result.
    EXPECT_TRUE(test::waitUntil([&] {
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        return info->localHash == expected;
    }));
}

// The main road: a page registered for 22 plays a generated song through the
// real page host and chain, hears its states, and the sink holds the song.
TEST_F(MusicPlayCommandTest, APagePlaysASongIntoTheWavSinkAndHearsItsStates) {
    // The page's registration names the shipped views.
    struct Resources {
        // A member initialiser runs before the constructor body, so the old folder is saved before
        // the new one is set. The destructor puts it back even when an ASSERT leaves the test
        // early.
        const fs::path previous = plat::resourceFolder();
        Resources() { plat::setResourceFolder(fs::path(PLIMO_SOURCE_DIR) / "app" / "resources"); }
        ~Resources() { plat::setResourceFolder(previous); }
    } const resources;
    // Registration is a command of its own, cmd 11 with subCmd 2, so the chain needs the common
    // handler before the page can ask for messages of cmd 22.
    cmdChainService(shellCmdHandlerServices())->addCmdHandler("CommonCmdHandler");
    const auto registered =
        page().postMessage("Supercall", R"({"cmd": 11, "subCmd": 2, "params": {"registers": [22]}})");
    // Checks first that there is a reply at all, then that it was answered. Without the
    // registration the waits below could only time out.
    ASSERT_TRUE(registered && registered->answered);

    const fs::path song = test::generatedMedia("tone.flac");
    const fs::path wav = dir / "played.wav";
    {
        // The block keeps the WAV sink chosen from before the play command until "end" has been
        // heard.
        test::ScopedEnv wavSink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        EXPECT_EQ(play(Value{{"songName", "Singer - Tone"},
                             {"path", song.string()},
                             {"ext", "flac"},
                             {"size", static_cast<std::uint64_t>(fs::file_size(song))},
                             {"quality", "sq"},
                             {"duration", 2000},
                             {"privilege", 0},
                             {"singer", "Singer"}}),
                  playReply(1, "", 0));
        // Gathers the state names from subCmd 1 in the order they were sent. The list is built
        // afresh on each call, so it can be polled while messages are still arriving.
        const auto types = [&] {
            std::vector<std::string> seen;
            for (const Value& message : sentToPage()) {
                if (message["cmd"] == Value(22) && message["subCmd"] == Value(1)) {
                    seen.push_back(message["data"]["type"].toString());
                }
            }
            return seen;
        };
        // The messages arrive through the main loop, so it has to run while waiting; a plain sleep
        // would hold them back.
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] {
                const auto seen = types();
                return std::find(seen.begin(), seen.end(), "end") != seen.end();
            },
            test::scaled(60s)))
            << testing::PrintToString(types());
        // Other states may come in between, so only these three are kept. The comparison then asks
        // for each of them exactly once and in this order.
        std::vector<std::string> named;
        for (const auto& type : types()) {
            if (type == "start" || type == "play" || type == "end") named.push_back(type);
        }
        EXPECT_EQ(named, (std::vector<std::string>{"start", "play", "end"}));
    }
    // The untimed sink may finish before the first tick: one more shows it.
    ZQAudioPlayer::shared()->broadcastPosition();
    // The main queue runs its blocks in order, so once this marker has run, whatever was queued
    // there before it has been delivered too.
    bool drained = false;
    plat::DispatchQueue::main()->async([&] { drained = true; });
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return drained; }, test::scaled(20s)));
    std::vector<double> positions;
    std::size_t caches = 0;
    for (const Value& message : sentToPage()) {
        // Of the messages for cmd 22, subCmd 2 carries a position and subCmd 3 is only counted.
        if (message["cmd"] != Value(22)) continue;
        if (message["subCmd"] == Value(2)) positions.push_back(message["data"]["position"].toDouble());
        if (message["subCmd"] == Value(3)) ++caches;
    }
    ASSERT_FALSE(positions.empty());
    EXPECT_GE(caches, 1u);
    // After the first second, at most one position per whole second.
    std::vector<std::int64_t> laterSeconds;
    // Positions are in milliseconds and are cut to whole seconds: 1040 and 1980 both give 1 and
    // would fail as equal neighbours, while 1040 and 2010 give 1 and 2. Those below 1000 are left
    // out, because they may come more often.
    for (const double p : positions) {
        if (p >= 1000) laterSeconds.push_back(static_cast<std::int64_t>(p / 1000));
    }
    EXPECT_TRUE(std::adjacent_find(laterSeconds.begin(), laterSeconds.end()) == laterSeconds.end())
        << testing::PrintToString(positions);
    // Compares what the sink wrote with the decoded song, so lost or repeated audio fails here
    // even if the states were right.
    test::expectPlayedAsDecoded(wav, song);
}

// As the program plays a local song: the downloader serves the play task
// from the file, and the record holds only what the page's list holds.
TEST_F(MusicPlayCommandTest, ALocalSongPlaysThroughTheDownloaderIntoTheWavSink) {
    const struct Resources {
        // Saved before the constructor body changes the folder, and restored when the test is
        // left.
        const fs::path previous = plat::resourceFolder();
        Resources() { plat::setResourceFolder(fs::path(PLIMO_SOURCE_DIR) / "app" / "resources"); }
        ~Resources() { plat::setResourceFolder(previous); }
    } resources;
    cmdChainService(shellCmdHandlerServices())->addCmdHandler("CommonCmdHandler");
    const auto registered =
        page().postMessage("Supercall", R"({"cmd": 11, "subCmd": 2, "params": {"registers": [22]}})");
    ASSERT_TRUE(registered && registered->answered);
    // Without servers and without a video proxy, the centre has only the local file to serve the
    // song from.
    ZQDownloadCenterOptions options;
    options.serverList.clear();
    options.makeVideoProxy = {};
    ZQDownloadCenter centre(std::move(options));
    // Replaces the play tasks that SetUp installed. The downloader works on `centre`, a local of
    // this test, which decides the order of the last steps below.
    ZQAudioPlayer::installPlayTaskSource(Downloader::create(centre));
    const fs::path song = dir / "Singer - Tone.flac";
    // Plays a copy under the song's own name, so the shared generated file is left alone.
    fs::copy_file(test::generatedMedia("tone.flac"), song);
    const fs::path wav = dir / "played.wav";
    {
        test::ScopedEnv wavSink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        // Gives a path but no hash and no privilege. The missing privilege is named in the reply,
        // yet the status is 1 and the song plays.
        EXPECT_EQ(play(Value{{"songName", "Singer - Tone"},
                             {"singer", "Singer"},
                             {"path", song.string()},
                             {"ext", "flac"},
                             {"size", static_cast<std::uint64_t>(fs::file_size(song))},
                             {"duration", 2000},
                             {"quality", "normal"}}),
                  playReply(1, "privilege为空", 0));
        // Waits for the "end" state as sent to the page, so the whole way from the file to the
        // page's messages has been gone through.
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] {
                for (const Value& message : sentToPage()) {
                    if (message["cmd"] == Value(22) && message["subCmd"] == Value(1) &&
                        message["data"]["type"] == Value("end")) {
                        return true;
                    }
                }
                return false;
            },
            test::scaled(60s)));
    }
    test::expectPlayedAsDecoded(wav, song);
    // The centre's stream goes before the centre.
    const auto& player = ZQAudioPlayer::shared();
    // This cannot be left to TearDown, which runs only after the locals of the test, and with them
    // the centre, are gone. stop() alone is not enough either: the engine has to report Idle or
    // Stopped first.
    player->stop();
    EXPECT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            const PlimoPlayer::EngineState state = player->player()->getStatus();
            return state == PlimoPlayer::EngineState::Idle || state == PlimoPlayer::EngineState::Stopped;
        },
        test::scaled(20s)));
    // Takes the downloader out of the player while the centre still exists and puts the fixture's
    // tasks back.
    ZQAudioPlayer::installPlayTaskSource(tasks);
}
