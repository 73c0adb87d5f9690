/*
 * Sends music commands with JSON parameters and compares the reply, the calls that reached the
 * `services` object and the messages sent to a function on the page. Many parameter mistakes are
 * answered at once with status 0 and a text. Library pages, file hashes and uploads are confirmed
 * first and delivered afterwards, so their tests wait for the result. A cloud request is answered
 * only when its service callback runs. The file tests work on real files and symbolic links, and
 * the tests that change the shared signed-in user sign it out again at the end.
 */
#include "MusicCommandsFixture.h"

#include "foundation/folders/DirectoryManager.h"
#include "foundation/identity/AppBundleInfo.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/user/UserManager.h"
#include "platform/value/Json.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using plat::Value;
using test::MusicCommandsTest;
namespace fs = std::filesystem;

namespace {

// Bad JSON marks the test as failed, prints the text and goes on with a null Value. EXPECT is used
// because ASSERT returns without a value, which a function returning Value cannot do.
Value json(std::string_view text) {
    const auto value = plat::json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Value());
}

// The dataStatus key is there even when no song was started, as an empty list, so a refused
// command compares equal only if its reply carries the empty list too.
Value downloadReply(std::int64_t status, const std::string& msg, plat::Array dataStatus = {}) {
    return Value{{"status", status}, {"msg", msg}, {"dataStatus", Value(std::move(dataStatus))}};
}

// Creates the parent folders first, because ofstream does not. The stream is a temporary that
// closes at the end of the statement, so the bytes are in the file before the command under test
// looks at it.
void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST_F(MusicCommandsTest, DownloadsStartPauseAndDeleteByType) {
    // A song with every field the start command reads. album_id and album_audio_id differ on
    // purpose, so the checks below can tell which of them was handed on, and audio_id is a number
    // that has to arrive as text.
    constexpr auto full = R"({"songName": "A - B", "hash": "aa01", "ext": "flac", "size": 300, "module": "m",
                             "album_id": "77", "album_audio_id": "88", "audio_id": 99, "quality": "sq",
                             "privilege": 8})";
    // The entry a started song adds to dataStatus: its hash, and a path that is still empty.
    const Value started{{"hash", "aa01"}, {"path", ""}};
    struct Case {
        std::string params;
        Value reply;
        std::vector<std::string> calls;
    };
    // The reply text is the first missing field, looked for in the order privilege, quality, size,
    // followed by one "|" part for each refused song. Those parts count from zero: of three songs,
    // the second without a hash is reported as 1 and the third without a songName as 2, while song
    // 0 still starts. A missing or non-array `songs` gives a text, an empty array gives none, and
    // both have status 0. A pause or delete of a single song is recorded with "new", a pause of
    // two songs without it.
    const std::vector<Case> cases{
        {R"({"songs": []})", downloadReply(0, "type参数不正确"), {}},
        {R"({"type": "start"})", downloadReply(0, "歌曲列表为空"), {}},
        {R"({"type": "start", "songs": {"hash": "aa01"}})", downloadReply(0, "歌曲列表为空"), {}},
        {R"({"type": "start", "songs": []})", downloadReply(0, ""), {}},
        {std::string(R"({"type": "download", "songs": [)") + full + R"(, {"songName": "x"}, {"hash": "bb"}]})",
         downloadReply(1, "|第1首歌曲hash参数错误|第2首歌曲songName参数错误", {started}),
         {"start aa01"}},
        {R"({"type": "pause", "songs": [{"songName": "x", "hash": "cc"}]})",
         downloadReply(1, "privilege为空"),
         {"pause cc new"}},
        {R"({"type": "pause", "songs": [{"songName": "x", "hash": "cc"}, {"songName": "y", "hash": "dd"}]})",
         downloadReply(1, "privilege为空"),
         {"pause cc", "pause dd"}},
        {R"({"type": "delete", "songs": [{"songName": "x", "hash": "cc", "privilege": 1}]})",
         downloadReply(1, "quality 为空"),
         {"delete cc new"}},
        {R"({"type": "delete", "songs": [{"songName": "x", "hash": "cc", "privilege": 1, "quality": "h",
                                          "album_id": "1"}]})",
         downloadReply(1, "size 为空"),
         {"delete cc new"}},
        {R"({"type": "stop", "songs": [{"songName": "x"}, {"songName": "x", "hash": "cc"}, {"songName": "y",
                                          "hash": "dd"}]})",
         downloadReply(0, "错误的type命令"),
         {}},
        // Hashes name files: anything but hexadecimal digits counts as missing.
        {R"({"type": "start", "songs": [{"songName": "x", "hash": 12}, {"songName": "x", "hash": "../../etc"},
                                         {"songName": "x", "hash": ""}]})",
         downloadReply(1, "privilege为空|第1首歌曲hash参数错误|第2首歌曲hash参数错误",
                       {Value{{"hash", "12"}, {"path", ""}}}),
         {"start 12"}},
    };
    // The cases run in order on one services object. takeCalls has to empty the record, since each
    // case is compared with its own calls alone.
    for (const auto& c : cases) {
        EXPECT_EQ(now(MusicCmd::DownloadSongs, json(c.params)), c.reply) << c.params;
        EXPECT_EQ(services->takeCalls(), c.calls) << c.params;
    }
    // Unlike the calls, `started` gathers over the whole table: one request from the "download"
    // case and one from the song whose hash was the number 12. ASSERT stops here on a wrong size,
    // because both elements are read below.
    ASSERT_EQ(services->started.size(), 2u);
    const SongDownloadRequest& first = services->started[0];
    EXPECT_EQ(first.fileName, "A - B");
    EXPECT_EQ(first.extName, "flac");
    EXPECT_EQ(first.fileSize, 300u);
    // Quality "sq" becomes 4. The second request named no quality and no ext, and gets 2 and "mp3"
    // instead.
    EXPECT_EQ(first.qualityType, 4u);
    EXPECT_EQ(first.audio_id, "99");
    EXPECT_EQ(first.album_audio_id, "77") << "the album id by the rule goes as the album-audio id";
    EXPECT_TRUE(first.auth.isDownload());
    EXPECT_EQ(services->started[1].extName, "mp3");
    EXPECT_EQ(services->started[1].qualityType, 2u);
}

// With isCloud set, album_audio_id "8" is handed on instead of album_id "7", and the quality type
// is 5 although "hq" was asked for. The ext "../mp3" would become part of a file name, so it is
// replaced by plain "mp3". The upper-case hash comes back unchanged.
TEST_F(MusicCommandsTest, ACloudDownloadTakesTheAlbumAudioIdAndAnUnsafeExtIsMp3) {
    EXPECT_EQ(now(MusicCmd::DownloadSongs,
                  json(R"({"type": "start", "songs": [{"songName": "x", "hash": "ABCDEF", "ext": "../mp3",
                               "size": 1, "album_id": "7", "album_audio_id": "8", "quality": "hq", "privilege": 0,
                               "isCloud": true}]})")),
              downloadReply(1, "", {Value{{"hash", "ABCDEF"}, {"path", ""}}}));
    ASSERT_EQ(services->started.size(), 1u);
    EXPECT_EQ(services->started[0].extName, "mp3");
    EXPECT_EQ(services->started[0].qualityType, 5u);
    EXPECT_EQ(services->started[0].album_audio_id, "8");
}

// The command needs no parameters: a null Value still gets status 1.
TEST_F(MusicCommandsTest, FinishedDownloadsAreAnEmptyList) {
    EXPECT_EQ(now(MusicCmd::DownloadInfo, Value()),
              (Value{{"status", 1}, {"msg", ""}, {"songs", Value(plat::Array{})}}));
}

TEST_F(MusicCommandsTest, TheMusicLibraryIsPagedToThePageFunction) {
    plat::Array tracks;
    // 25 tracks make the last page of ten a short one, with tracks 20 to 24.
    for (int i = 0; i < 25; ++i) tracks.push_back(Value{{"title", "t" + std::to_string(i)}});
    services->items = tracks;
    // Expected page as the half-open range [from, to): slice(20, 25) holds t20 to t24. Iterator
    // offsets are signed, hence the casts.
    const auto slice = [&](std::size_t from, std::size_t to) {
        return Value(plat::Array(tracks.begin() + static_cast<std::ptrdiff_t>(from),
                                 tracks.begin() + static_cast<std::ptrdiff_t>(to)));
    };
    const Value none(plat::Array{});
    struct Case {
        std::string params;
        Value songs;
        std::int64_t pageNumber;
    };
    // Pages count from 1, so page 3 of size 10 starts at (3 - 1) * 10 = 20 and is cut at 25. Page
    // "2" of size 25 starts at 25, just past the end, and is empty; the number is also accepted as
    // text and sent back as a number. Zero or negative values give an empty page, not an error.
    // The last case has a start offset far beyond 64 bits, so the handler must not multiply
    // blindly.
    const std::vector<Case> cases{
        {R"({"pageNumber": 3, "pageSize": 10, "complete": "onPage"})", slice(20, 25), 3},
        {R"({"pageNumber": 1, "pageSize": 10, "complete": "onPage"})", slice(0, 10), 1},
        {R"({"pageNumber": "2", "pageSize": 25, "complete": "onPage"})", none, 2},
        {R"({"pageNumber": 1, "pageSize": 100, "complete": "onPage"})", slice(0, 25), 1},
        {R"({"pageNumber": 0, "pageSize": 10, "complete": "onPage"})", none, 0},
        {R"({"pageNumber": -4, "pageSize": 10, "complete": "onPage"})", none, -4},
        {R"({"pageNumber": 1, "pageSize": 0, "complete": "onPage"})", none, 1},
        {R"({"pageNumber": 9223372036854775807, "pageSize": 9223372036854775807, "complete": "onPage"})", none,
         9223372036854775807},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(now(MusicCmd::LibrarySongs, json(c.params)), reply(1, "")) << c.params;
        // Calls to "onPage" add up over the cases, so case i waits for i + 1 of them and reads the
        // newest at index i. The ASSERT guards that index.
        const auto calls = waitForPageCalls("onPage", i + 1);
        ASSERT_EQ(calls.size(), i + 1) << c.params;
        // `total` stays 25 even for an empty page, and pageNumber is echoed as it was asked for,
        // such as -4.
        EXPECT_EQ(calls[i], (Value{{"songs", c.songs}, {"total", 25}, {"pageNumber", c.pageNumber}})) << c.params;
    }

    // No library at all differs from an empty page: the page function then gets an empty
    // dictionary, without songs, total or pageNumber.
    services->items.reset();
    EXPECT_EQ(now(MusicCmd::LibrarySongs, json(R"({"pageNumber": 1, "pageSize": 10, "complete": "onNone"})")),
              reply(1, ""));
    EXPECT_EQ(waitForPageCalls("onNone").at(0), Value(plat::Dictionary{}));
}

TEST_F(MusicCommandsTest, ALibraryPageNeedsItsNumberSizeAndFunction) {
    // The parameters are checked in the order pageNumber, pageSize, complete, and the first one
    // missing is named. That is why an empty object reports pageNumber.
    const std::vector<std::pair<std::string, const char*>> cases{
        {R"({"pageSize": 10, "complete": "f"})", "缺少pageNumber"},
        {R"({})", "缺少pageNumber"},
        {R"({"pageNumber": 1, "complete": "f"})", "缺少pageSize"},
        {R"({"pageNumber": 1, "pageSize": 10})", "回调函数为空"},
    };
    for (const auto& [params, msg] : cases)
        EXPECT_EQ(now(MusicCmd::LibrarySongs, json(params)), reply(0, msg)) << params;
    // A refused request must not reach the page function, even where one was named.
    EXPECT_TRUE(pageCalls("f").empty());
}

TEST_F(MusicCommandsTest, ACloudRequestAnswersLaterWithTheServiceOutcome) {
    // Each entry lacks one of the four required parameters. An empty `options` object counts as
    // given; only its absence is refused.
    const std::vector<std::pair<std::string, const char*>> failures{
        {R"({"uid": 1, "token": "t", "options": {}})", "method方法为空"},
        {R"({"method": "m", "token": "t", "options": {}})", "uid参数为空"},
        {R"({"method": "m", "uid": 1, "options": {}})", "token参数为空"},
        {R"({"method": "m", "uid": 1, "token": "t"})", "options参数为空"},
    };
    for (const auto& [params, msg] : failures) EXPECT_EQ(now(MusicCmd::Cloud, json(params)), reply(0, msg)) << params;
    // The refusals come before the service is asked, so nothing may be recorded yet.
    EXPECT_TRUE(services->cloudRequests.empty());

    using Outcome = std::tuple<std::optional<plat::Dictionary>, std::optional<plat::UrlResponse>,
                               std::optional<plat::Error>, std::optional<Value>>;
    plat::UrlResponse notFound;
    notFound.statusCode = 404;
    const plat::Dictionary answer{{"status", 1}, {"data", "x"}};
    // Each row is data, response, error and the expected answer. An error wins over data, so the
    // second row answers -1001 although data came too. An error with an HTTP response becomes "h"
    // plus the status, here "h404", and without a response the error's own number. Without an
    // error the data is the answer, whatever the status code. The last row has neither data nor
    // error and expects no answer at all.
    const std::vector<Outcome> outcomes{
        {answer, notFound, std::nullopt, Value(answer)},
        {answer, std::nullopt, plat::Error("net", -1001), Value{{"errorCode", -1001}}},
        {std::nullopt, notFound, plat::Error("net", -1), Value{{"errorCode", "h404"}}},
        {std::nullopt, std::nullopt, plat::Error("net", -1001), Value{{"errorCode", -1001}}},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& [data, response, error, expected] = outcomes[i];
        const auto pending =
            send(MusicCmd::Cloud, json(R"({"method": "cloudlist/get", "uid": "42", "token": "tk", "options": {"a": 1},
                             "version": 2, "isDOduza": true})"));
        // The reply stays open until the test runs the recorded callback below, which plays the
        // part of the service finishing.
        EXPECT_FALSE(pending->answered) << "answered before the service";
        ASSERT_EQ(services->cloudRequests.size(), i + 1);
        const auto& request = services->cloudRequests[i];
        // The uid arrives as the number 42 though the page sent text, and the app version is added
        // as clientver. The page's `options` are not mixed into these parameters; they travel
        // apart as the request's data.
        EXPECT_EQ(request.params, (plat::Dictionary{{"clientver", ApplicationInfo::appVersion()},
                                                    {"uid", 42},
                                                    {"token", "tk"},
                                                    {"method", "cloudlist/get"}}));
        EXPECT_EQ(request.data, (plat::Dictionary{{"a", 1}}));
        EXPECT_EQ(request.version, 2);
        EXPECT_DOUBLE_EQ(request.timeoutInterval, 10.0);
        EXPECT_TRUE(request.isDOduza);
        request.callback(data, response, error);
        // For the row without an expected answer this checks that the reply is still open after
        // the callback has run.
        EXPECT_EQ(pending->answered, expected.has_value()) << i;
        if (expected) {
            EXPECT_EQ(pending->value, *expected) << i;
        }
    }
    // Leaves out version and isDOduza to check their defaults, 1 and false.
    send(MusicCmd::Cloud, json(R"({"method": "m", "uid": 1, "token": "t", "options": {}})"));
    EXPECT_EQ(services->cloudRequests.back().version, 1);
    EXPECT_FALSE(services->cloudRequests.back().isDOduza);
}

TEST_F(MusicCommandsTest, CachesAreRemovedFolderByFolderWhateverIsMissing) {
    // "caches" in the command below is a keyword, not a path. It clears certain folders inside the
    // cache directory, so one file is put into two that must go and one into "Keep", which must
    // stay.
    const fs::path caches = DirectoryManager::cacheDirectory();
    const std::string bundle(AppBundleInfo::main().identifier);
    writeFile(caches / "Songs" / "a.mp3", "song");
    writeFile(caches / bundle / "b", "bundle");
    writeFile(caches / "Keep" / "c", "kept");
    // An earlier test may have left these two, so they are removed to make sure they are missing.
    // A missing folder must neither stop the command nor change its reply; remove_all itself
    // accepts a path that is not there.
    fs::remove_all(caches / "Lyric");
    fs::remove_all(caches / "Portrait");
    EXPECT_EQ(now(MusicCmd::DeleteFile, json(R"({"path": "caches"})")), reply(1, ""));
    EXPECT_FALSE(fs::exists(caches / "Songs"));
    EXPECT_FALSE(fs::exists(caches / bundle));
    EXPECT_TRUE(fs::exists(caches / "Keep" / "c"));
    EXPECT_EQ(now(MusicCmd::DeleteFile, json(R"({})")), reply(0, "path参数有错"));
}

TEST_F(MusicCommandsTest, ADeleteRemovesOnlyInsideTheMusicAndCacheFolders) {
    const fs::path music = DirectoryManager::musicDirectory();
    const fs::path caches = DirectoryManager::cacheDirectory();
    const test::TempDir outside;
    writeFile(outside / "keep.mp3", "outside");
    writeFile(music / "2" / "song.mp3", "song");
    writeFile(caches / "Songs" / "x" / "part", "cached");
    // Two links lead out of the music folder: one to a directory, used to reach a file through it,
    // and one to a file, used to delete the link itself.
    fs::create_directories(music / "links");
    fs::create_symlink(outside.path(), music / "links" / "toOutside");
    fs::create_symlink(outside / "keep.mp3", music / "links" / "file.mp3");

    const auto quoted = [](const fs::path& path) { return Value{{"path", path.string()}}; };
    const Value refused = reply(0, "不允许删除该路径");
    EXPECT_EQ(now(MusicCmd::DeleteFile, quoted(music / "2" / "song.mp3")), reply(1, "删除成功"));
    EXPECT_FALSE(fs::exists(music / "2" / "song.mp3"));
    EXPECT_EQ(now(MusicCmd::DeleteFile, quoted(caches / "Songs" / "x")), reply(1, "删除成功"));
    EXPECT_FALSE(fs::exists(caches / "Songs" / "x"));
    // A link is removed as a link; what it points at stays.
    EXPECT_EQ(now(MusicCmd::DeleteFile, quoted(music / "links" / "file.mp3")), reply(1, "删除成功"));
    // is_symlink looks at the link itself, whereas exists would follow it to keep.mp3. The next
    // check shows that the target survived.
    EXPECT_FALSE(fs::is_symlink(music / "links" / "file.mp3"));
    EXPECT_TRUE(fs::exists(outside / "keep.mp3"));

    // Refused are paths outside, the two root folders themselves, their parent, "/" and a relative
    // path. The climbing path goes through music/2/../.., which is the parent of the music folder,
    // and from there to keep.mp3, so comparing only the start of the text would let it through.
    // The path over toOutside begins inside the folder too, but its parent directory is a link
    // leading out.
    for (const fs::path& path : {outside / "keep.mp3", outside.path(), music, caches, music / "..",
                                 music / "2" / ".." / ".." / fs::relative(outside / "keep.mp3", music.parent_path()),
                                 music / "links" / "toOutside" / "keep.mp3", fs::path("/"), fs::path("relative")}) {
        EXPECT_EQ(now(MusicCmd::DeleteFile, quoted(path)), refused) << path;
    }
    EXPECT_TRUE(fs::exists(outside / "keep.mp3"));
    EXPECT_TRUE(fs::exists(music));

    // A missing file inside the music folder passes the folder rule and fails only at the removal.
    // The text is not fixed here; there just has to be one.
    const Value missing = now(MusicCmd::DeleteFile, quoted(music / "missing.mp3"));
    EXPECT_EQ(missing["status"], Value(0));
    EXPECT_FALSE(missing["msg"].toString().empty());
}

TEST_F(MusicCommandsTest, LocalFilesComeBackWithTheirContentHashes) {
    const test::TempDir dir;
    writeFile(dir / "a.mp3", "first song");
    writeFile(dir / "b.flac", "");
    // Two of the four entries must drop out without an error: the second has no type, and the
    // third names a file that does not exist. The empty b.flac stays and gets the hash of zero
    // bytes.
    const Value songs(plat::Array{
        Value{{"type", "mp3"}, {"path", (dir / "a.mp3").string()}, {"name", "A"}},
        Value{{"path", (dir / "a.mp3").string()}},
        Value{{"type", "mp3"}, {"path", (dir / "gone.mp3").string()}},
        Value{{"type", "flac"}, {"path", (dir / "b.flac").string()}},
    });
    EXPECT_EQ(
        now(MusicCmd::LocalSongInfo, Value{{"keys", Value(plat::Array{})}, {"songs", songs}, {"complete", "onLocal"}}),
        reply(1, ""));
    // An accepted entry keeps its own fields, such as name, and gains a hash. The order of the
    // list is kept.
    const Value found = waitForPageCalls("onLocal").at(0);
    EXPECT_EQ(found,
              Value(plat::Array{
                  Value{{"type", "mp3"},
                        {"path", (dir / "a.mp3").string()},
                        {"name", "A"},
                        {"hash", test::md5sum(dir / "a.mp3")}},
                  Value{{"type", "flac"}, {"path", (dir / "b.flac").string()}, {"hash", test::md5sum(dir / "b.flac")}},
              }));

    // A missing `songs` or `keys` is named in the text, yet the status stays 1 and the page
    // function is still called: with an empty list for the first, and with the same two songs for
    // the second. Only a missing page function gives status 0.
    EXPECT_EQ(now(MusicCmd::LocalSongInfo, Value{{"keys", 1}, {"complete", "onNoSongs"}}), reply(1, "songs is nil"));
    EXPECT_EQ(waitForPageCalls("onNoSongs").at(0), Value(plat::Array{}));
    EXPECT_EQ(now(MusicCmd::LocalSongInfo, Value{{"songs", songs}, {"complete", "onNoKeys"}}), reply(1, "keys is nil"));
    EXPECT_EQ(waitForPageCalls("onNoKeys").at(0).size(), 2u);
    EXPECT_EQ(now(MusicCmd::LocalSongInfo, Value{{"songs", songs}}), reply(0, "回调函数为空"));
}

TEST_F(MusicCommandsTest, FilesOutsideTheUsersMusicAreNeitherHashedNorUploaded) {
    const test::TempDir outside;
    writeFile(outside / "shadow", "secret");
    writeFile(outside / "tone.ogg", "tone");
    const auto music = DirectoryManager::musicDirectory();
    writeFile(music / "notes.txt", "notes");
    // The name ends in mp3 and lies in the music folder, but the file behind it does neither, so
    // the target has to be what counts.
    fs::create_symlink(outside / "shadow", music / "secret.mp3");
    // The same shadow file through ".." from the music folder.
    fs::path climb = music;
    // Adds one ".." for every part after the root: /home/u/Music takes three. relative_path then
    // drops the leading "/", as appending an absolute path would replace everything built so far.
    for (auto part = std::next(music.begin()); part != music.end(); ++part) climb /= "..";
    climb /= (outside / "shadow").relative_path();

    plat::Array songs;
    // The first three lead to the same shadow file and must vanish from the result. tone.ogg
    // passes by its audio extension although it lies outside, and notes.txt passes by its folder
    // although it is no audio type. The claimed type "mp3" does not help the others.
    for (const fs::path& path :
         {outside / "shadow", music / "secret.mp3", climb, outside / "tone.ogg", music / "notes.txt"}) {
        songs.push_back(Value{{"type", "mp3"}, {"path", path.string()}});
    }
    EXPECT_EQ(now(MusicCmd::LocalSongInfo, Value{{"keys", 1}, {"songs", Value(songs)}, {"complete", "onLocal"}}),
              reply(1, ""));
    EXPECT_EQ(waitForPageCalls("onLocal").at(0), Value(plat::Array{
                                                     Value{{"type", "mp3"},
                                                           {"path", (outside / "tone.ogg").string()},
                                                           {"hash", test::md5sum(outside / "tone.ogg")}},
                                                     Value{{"type", "mp3"},
                                                           {"path", (music / "notes.txt").string()},
                                                           {"hash", test::md5sum(music / "notes.txt")}},
                                                 }));

    auto& user = UserManager::shared();
    user.userChange(5, false, 0, "", "", "secret", 0, 0, 0);
    // A path may come as plain text or as a dictionary with a `path` key; both forms are tried
    // with a file that must be refused.
    const Value paths(plat::Array{Value((outside / "shadow").string()), Value{{"path", climb.string()}},
                                  Value((music / "secret.mp3").string()), Value((outside / "tone.ogg").string())});
    EXPECT_EQ(now(MusicCmd::UploadToCloud, Value{{"type", "upload"}, {"paths", paths}}), reply(1, ""));
    // The paths are handed on in order: a refused one would come first.
    EXPECT_TRUE(test::waitUntil([&] { return services->callCount() >= 1; }));
    EXPECT_EQ(services->takeCalls(),
              (std::vector<std::string>{"resume " + (outside / "tone.ogg").string() + " 5 secret"}));
    user.userChange(0, false, 0, "", "", "", 0, 0, 0);
    // These two lie in the shared music folder, not in the TempDir, so they have to be removed by
    // hand.
    fs::remove(music / "notes.txt");
    fs::remove(music / "secret.mp3");
}

TEST_F(MusicCommandsTest, UploadsStartOrStopOnlyForASignedInUser) {
    auto& user = UserManager::shared();
    user.userChange(0, false, 0, "", "", "", 0, 0, 0);
    const Value paths(plat::Array{Value("/m/a.mp3"), Value("/m/b.mp3")});
    // With nobody signed in, the parameters are still checked first: type, then paths, and the
    // login last.
    EXPECT_EQ(now(MusicCmd::UploadToCloud, Value{{"paths", paths}}), reply(0, "回调函数为空"));
    EXPECT_EQ(now(MusicCmd::UploadToCloud, Value{{"type", "upload"}}), reply(0, "paths is nil"));
    EXPECT_EQ(now(MusicCmd::UploadToCloud, Value{{"type", "upload"}, {"paths", paths}}), reply(0, "login is out"));
    // A user id without the text that "secret" fills below still counts as signed out; both are
    // needed.
    user.userChange(5, false, 0, "", "", "", 0, 0, 0);
    EXPECT_EQ(now(MusicCmd::UploadToCloud, Value{{"type", "upload"}, {"paths", paths}}), reply(0, "login is out"));
    EXPECT_TRUE(services->takeCalls().empty());

    user.userChange(5, false, 0, "", "", "secret", 0, 0, 0);
    struct Case {
        const char* type;
        std::vector<std::string> calls;
    };
    // "start" does the same as "upload", and "delete" the same as "pause". Only resume is given
    // the user's id and secret.
    const std::vector<Case> cases{
        {"upload", {"resume /m/a.mp3 5 secret", "resume /m/b.mp3 5 secret"}},
        {"start", {"resume /m/a.mp3 5 secret", "resume /m/b.mp3 5 secret"}},
        {"pause", {"suspend /m/a.mp3", "suspend /m/b.mp3"}},
        {"delete", {"suspend /m/a.mp3", "suspend /m/b.mp3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(now(MusicCmd::UploadToCloud, Value{{"type", c.type}, {"paths", paths}}), reply(1, "")) << c.type;
        // The reply comes before the calls are made, so the test waits for both paths before it
        // takes and compares them.
        EXPECT_TRUE(test::waitUntil([&] { return services->callCount() >= 2; })) << c.type;
        EXPECT_EQ(services->takeCalls(), c.calls) << c.type;
    }
    user.userChange(0, false, 0, "", "", "", 0, 0, 0);
    EXPECT_EQ(now(MusicCmd::UploadToCloud, Value{{"type", "upload"}, {"paths", paths}}), reply(0, "login is out"));
}

TEST_F(MusicCommandsTest, SubCommandSevenAndUnknownOnesAreNotAnswered) {
    for (const std::int64_t subCmd : {7, 0, 10}) {
        // Uses send and looks at the open reply, since no answer is expected. The cast is needed
        // to pass plain numbers as sub-commands.
        const auto reply = send(static_cast<MusicCmd>(subCmd), Value{});
        EXPECT_FALSE(reply->answered) << subCmd;
    }
}
