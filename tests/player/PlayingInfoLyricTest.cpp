/*
 * Checks what a change of the current lyric does to the lyric cache and to the .zql files in a
 * temporary lyric folder. Each case writes small files there, sets the song's hash or name, hands
 * over a model with an access key, and then looks at the cache and the files. The change runs as
 * queued work, so cases with an installed lyric side go through changeAndWait before they look.
 * The last case covers the reading direction, where the current lyric comes from the notify centre
 * instead of the record.
 */
#include "player/playback/PlayingInfo.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "platform/files/AtomicFile.h"

#include "TestLyricSide.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

using plat::Value;

namespace {

// Gives no value for a file that cannot be opened, so a missing file and an empty one compare
// differently. For an empty file, inserting the buffer only sets the stream's fail bit and str()
// still gives an empty string.
std::optional<std::string> contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class PlayingInfoLyric : public testing::Test {
protected:
    // The services are static and outlive the fixture. Clearing them here also covers a test that
    // stops early at a failed ASSERT.
    ~PlayingInfoLyric() override { PlayingInfo::installServices({}); }

    // Changes the lyric and waits until the queued work has let the lyric
    // side go, which it does only when it has finished.
    void changeAndWait(std::shared_ptr<PlayingLyricModel> model) {
        // Both calls to installServices matter. The first lets the queued work pick up the
        // signalling side, the second drops the installed reference, so that the work holds the
        // last one and its release can fulfil the promise.
        std::promise<void> finished;
        auto done = finished.get_future();
        PlayingInfo::installServices({std::make_shared<test::FinishSignallingLyricSide>(side, finished), nullptr});
        info.changeCurrentLyricTo(std::move(model));
        PlayingInfo::installServices({});
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "the lyric change never finished";
    }

    // Declared before side, which takes its path, and therefore destroyed after it.
    test::TempDir folder;
    std::shared_ptr<test::TestLyricSide> side = std::make_shared<test::TestLyricSide>(folder.path());
    PlayingInfo info;
};

}  // namespace

TEST_F(PlayingInfoLyric, TheChosenLyricReplacesTheSongsOwnFile) {
    // With both a hash and a name set, the hash decides the target: K.zql becomes H.zql and "own"
    // is overwritten.
    info.songHash = "H";
    info.songName = "Singer - Title";
    ASSERT_TRUE(plat::writeFileAtomically(folder / "K.zql", "chosen"));
    ASSERT_TRUE(plat::writeFileAtomically(folder / "H.zql", "own"));
    const auto model = std::make_shared<test::TestLyricModel>("K");
    changeAndWait(model);
    EXPECT_EQ(side->cached("H"), model);
    EXPECT_EQ(contentOf(folder / "H.zql"), "chosen");
    EXPECT_FALSE(std::filesystem::exists(folder / "K.zql"));
}

TEST_F(PlayingInfoLyric, ASongWithoutHashTakesTheLyricUnderItsName) {
    info.songName = "Singer - Title";
    ASSERT_TRUE(plat::writeFileAtomically(folder / "K.zql", "chosen"));
    changeAndWait(std::make_shared<test::TestLyricModel>("K"));
    EXPECT_EQ(contentOf(folder / "Singer - Title.zql"), "chosen");
}

TEST_F(PlayingInfoLyric, ALyricWithoutItsFileIsOnlyCached) {
    info.songHash = "H";
    ASSERT_TRUE(plat::writeFileAtomically(folder / "H.zql", "own"));
    // No key, an empty key and a key with no file behind it. H.zql is written once before the
    // loop, because each round must leave it as it was while the cached model changes.
    for (const auto& key :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("missing")}) {
        const auto model = std::make_shared<test::TestLyricModel>(key);
        changeAndWait(model);
        EXPECT_EQ(side->cached("H"), model);
        EXPECT_EQ(contentOf(folder / "H.zql"), "own");
    }
}

TEST_F(PlayingInfoLyric, AFailedMoveKeepsBothFiles) {
    info.songHash = "H";
    ASSERT_TRUE(plat::writeFileAtomically(folder / "K.zql", "chosen"));
    // A folder in the target's place with something in it cannot be replaced.
    std::filesystem::create_directory(folder / "H.zql");
    ASSERT_TRUE(plat::writeFileAtomically(folder / "H.zql" / "inside", "kept"));
    changeAndWait(std::make_shared<test::TestLyricModel>("K"));
    // The chosen text must survive under its old name, since it never reached the new one.
    EXPECT_EQ(contentOf(folder / "K.zql"), "chosen");
    EXPECT_EQ(contentOf(folder / "H.zql" / "inside"), "kept");
}

TEST_F(PlayingInfoLyric, NamesThatLeaveTheLyricFolderMoveNothing) {
    test::TempDir outside;
    // A relative path that climbs out of the folder. With sibling folders a and b it would be
    // "../b/song", which appended to the folder's path lands in the other one.
    const auto escape = std::filesystem::relative(outside / "song", folder.path()).string();
    ASSERT_TRUE(plat::writeFileAtomically(outside / "key.zql", "outside lyric"));
    ASSERT_TRUE(plat::writeFileAtomically(folder / "K.zql", "chosen"));

    // The song's name leads out of the folder.
    info.songName = escape;
    changeAndWait(std::make_shared<test::TestLyricModel>("K"));
    EXPECT_FALSE(std::filesystem::exists(outside / "song.zql"));
    EXPECT_EQ(contentOf(folder / "K.zql"), "chosen");

    // The access key leads out of the folder.
    info.songName = "Title";
    changeAndWait(std::make_shared<test::TestLyricModel>(std::filesystem::relative(outside / "key", folder.path())));
    EXPECT_EQ(contentOf(outside / "key.zql"), "outside lyric");
    EXPECT_FALSE(std::filesystem::exists(folder / "Title.zql"));
}

TEST_F(PlayingInfoLyric, WithoutALyricSideNothingHappens) {
    info.songHash = "H";
    ASSERT_TRUE(plat::writeFileAtomically(folder / "K.zql", "chosen"));
    // Called directly, as the fixture's side exists but is not installed. It can still be asked
    // afterwards to show that its cache stayed empty.
    info.changeCurrentLyricTo(std::make_shared<test::TestLyricModel>("K"));
    EXPECT_EQ(side->cached("H"), nullptr);
    EXPECT_EQ(contentOf(folder / "K.zql"), "chosen");
}

TEST_F(PlayingInfoLyric, TheCurrentLyricIsTheOneTheHubShows) {
    auto& hub = AppNotifyCenter::shared();
    EXPECT_EQ(info.getCurrentLyric(), nullptr);
    info.saveOffset(500);  // no lyric: nothing to tell

    const auto model = std::make_shared<test::TestLyricModel>("K");
    // The record itself is not touched here; the lyric is found under "model" in the value that
    // the hub holds for "playLyric".
    hub.updateValue(Value{{"model", Value(plat::ObjectRef(model))}}, "playLyric", HubValueKind::PlayAttribute, false);
    EXPECT_EQ(info.getCurrentLyric(), model);
    info.saveOffset(-250);
    // Exactly one entry also shows that the earlier 500 was dropped and not kept for the next
    // lyric.
    EXPECT_EQ(model->offsets, std::vector<std::int64_t>{-250});

    hub.updateValue(Value{{"model", Value(std::make_shared<plat::Object>())}}, "playLyric", HubValueKind::PlayAttribute,
                    false);
    EXPECT_EQ(info.getCurrentLyric(), nullptr) << "an object that is no lyric";
    hub.updateValue(Value("no dictionary"), "playLyric", HubValueKind::PlayAttribute, false);
    EXPECT_EQ(info.getCurrentLyric(), nullptr);
}
