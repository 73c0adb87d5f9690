/*
 * Tests the path from a song becoming current to its lyric reaching the listeners. A test makes a
 * song current, starts a lookup directly or through the player status, and runs the main loop
 * until the answer is posted as a notification, which the fixture collects. The manager, the
 * playing record, the cache and the hub are shared by the whole process, so tests use different
 * hashes and the fixture clears the song and the record's services afterwards. Gate files let a
 * test hold back a reply until it has arranged the situation it wants to check.
 */
#include "LyricFixtures.h"
#include "LyricHubPlayer.h"
#include "LyricServer.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/lookup/LyricCache.h"
#include "lyrics/lookup/LyricError.h"
#include "lyrics/lookup/LyricManager.h"
#include "platform/notify/NotificationCenter.h"
#include "player/playback/PlayingInfo.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

using Text = std::optional<std::string>;

// Base64 of "LOW\nHIGH", a plain-text lyric, and the lines it parses into.
constexpr const char* kPlainLyric = "TE9XCkhJR0g=";
// The first line is a notice that the lyric cannot scroll automatically. It is put ahead of the
// two lines that come from the text itself.
const std::vector<std::string> kPlainLines{"抱歉，该歌词暂不支持自动滚动", "LOW", "HIGH"};

std::string managerJson(const plat::Value& value) { return plat::json::serialize(value); }

plat::Value managerBodyRoute(const plat::Value& reply) { return plat::Value{{"body", managerJson(reply)}}; }

plat::Value managerDownload(const std::string& content) {
    return plat::Value{{"status", 200}, {"info", "OK"}, {"content", content}, {"charset", "utf8"}};
}

plat::Value managerSearch(const plat::Array& candidates) {
    return managerBodyRoute(plat::Value{{"status", 200}, {"info", "OK"}, {"candidates", candidates}});
}

// A model without a dictionary and one without key lines both give an empty list, so a test can
// expect "no lines" without caring which part is missing.
std::vector<std::string> keyLineTexts(const LyricModel& model) {
    std::vector<std::string> texts;
    if (model.lyricDic() && model.lyricDic()->keyLines) {
        for (const auto& line : *model.lyricDic()->keyLines) texts.push_back(line.lineWord());
    }
    return texts;
}

AppNotifyCenter& managerTestHub() { return test::lyricHub(); }

class LyricManagerTest : public testing::Test {
protected:
    LyricManagerTest() {
        std::filesystem::create_directories(lyricFolder_);
        // The last value is the search time limit. It is kept at 1 so that the time-out case,
        // whose reply is delayed by 3, fails quickly.
        LyricManager::installServices({lyricFolder_, test::requesterFileDownload(5), 1});
        // The playing record is handed the shared manager, so the manager's services are installed
        // first.
        PlayingInfo::installServices({LyricManager::shared(), nullptr});
        managerTestHub();
        subscription_ = plat::NotificationCenter::defaultCenter().addObserver(LyricManager::kResponseNotification,
                                                                              [this](const plat::Notification& n) {
                                                                                  // Listeners get everything from the user info; the
                                                                                  // notification names no sending object.
                                                                                  EXPECT_TRUE(n.object.isAbsent());
                                                                                  answers_.push_back(n.userInfo);
                                                                              });
    }
    ~LyricManagerTest() override {
        // The record outlives the fixture, so its services are taken away and the song is blanked.
        // Otherwise the next test would start with this one's song.
        PlayingInfo::installServices({});
        playSong("", "");
    }

    /// Makes the song the current one, as the play command does.
    static void playSong(const std::string& hash, const std::string& name) {
        const auto& record = PlayingInfo::shared();
        // The lock covers all the fields, so code that takes the same lock cannot see the new hash
        // together with the old name.
        std::lock_guard lock(*record);
        record->songHash = hash;
        record->songName = name;
        record->duration = 215000;
        // The lyric file name is worked out once, from the hash and name given here. Changing
        // songName later does not update it, which the renaming test relies on.
        record->UID4Lyric = LyricGetterBLL::getLyricFileNameWithHash(hash, name, std::nullopt).value_or("");
        record->lyricModel = nullptr;
    }
    void startAutomatic(const Text& name, const Text& hash) const {
        // An empty handler is passed, so the outcome can be seen only through the posted
        // notification.
        LyricManager::shared()->getLyricWithKeyword(name, 215000, hash, false, LyricManager::CompleteHandler());
    }
    /// Runs the main loop until `count` answers were posted.
    bool waitForAnswers(std::size_t count) {
        return plat::RunLoop::main().runUntil([&] { return answers_.size() >= count; },
                                              test::scaled(std::chrono::seconds(20)));
    }
    /// Runs the main loop for a while so that an answer that should not come
    /// has its chance to show.
    static void runMainLoopBriefly() {
        // The condition is never true, so the full 300 milliseconds are spent.
        plat::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    // The set holds lyric file names such as "TWICE.zql", not bare hashes, so callers have to pass
    // the extension.
    static bool inFlight(const std::string& name) {
        return LyricManager::shared()->searchedSongHashes().contains(name);
    }
    std::size_t searches() const {
        const auto requests = server_.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const std::string& r) { return r.starts_with("/search"); });
    }
    // Creating the file opens the gate: a route whose hold_until names the same path then sends
    // its reply. Gates have a directory of their own so that they do not mix with lyric records.
    void release(const std::string& name) const { plat::writeFileAtomically(gates_ / name, "go"); }
    std::string gate(const std::string& name) const { return (gates_ / name).string(); }
    static std::shared_ptr<LyricModel> firstModel(const plat::Value& answer) {
        return answer["lyricModels"][0].objectAs<LyricModel>();
    }

    test::TempDir home_;
    test::TempDir gates_;
    const std::filesystem::path lyricFolder_ = home_ / "Lyric";
    test::LyricServer server_;
    test::ScopedLyricAddresses addresses_{server_.url("/search"), server_.url("/download")};
    test::ScopedLyricReachability reachable_{plat::Reachability::kReachableViaLocalNetwork};
    std::vector<plat::Value> answers_;
    // Declared after the answers so that it is destroyed before them; the observer writes into
    // that vector through the fixture.
    plat::Subscription subscription_;
};

TEST_F(LyricManagerTest, SongStartEndsInPlayLyricAndTheSecondStartIsServedFromMemory) {
    const std::string zql = LyricFixtures::shared().text("zlib.b64");
    server_.setRoutes(plat::Value{
        {"search", managerSearch({plat::Value{{"accesskey", "AK"}, {"id", "1"}, {"contenttype", 0}}})},
        {"download:AK", managerBodyRoute(managerDownload(zql))},
    });
    playSong("E2EHASH", "Rain");
    auto& hub = managerTestHub();
    auto& status = test::lyricHubPlayer()->playerStatus();

    // The test makes no direct call to the manager here. The change to Ready alone has to start
    // the lookup for the current song.
    status.set(PlayerStatus::Ready);
    ASSERT_TRUE(waitForAnswers(1));
    plat::Value playLyric = hub.dataForKey("playLyric", HubValueKind::PlayAttribute);
    // Type 4 marks a lyric found by a lookup; the second start below gets 5, for one served from
    // memory.
    EXPECT_EQ(playLyric["type"], plat::Value(4));
    auto model = playLyric["model"].objectAs<LyricModel>();
    ASSERT_TRUE(model);
    EXPECT_EQ(keyLineTexts(*model), (std::vector<std::string>{"Rain", "in the night"}));
    EXPECT_EQ(model->lyricFileType(), 0);
    EXPECT_FALSE(model->accessKey());
    // These checks compare pointers, so the hub, the list and the playing record must share one
    // model and not merely hold equal ones.
    EXPECT_EQ(playLyric["lyricModels"][0].objectAs<LyricModel>(), model);
    EXPECT_EQ(answers_[0]["playingInfo"].objectAs<PlayingInfo>(), PlayingInfo::shared());
    // The record and the hub agree on the current lyric.
    EXPECT_EQ(PlayingInfo::shared()->getCurrentLyric(), model);
    EXPECT_EQ(PlayingInfo::shared()->lyricModel, model);
    EXPECT_EQ(searches(), 1u);
    EXPECT_FALSE(inFlight("E2EHASH.zql"));

    // The status has to leave Ready first, so that setting it again counts as a new start of the
    // same song.
    status.set(PlayerStatus::Stopped);
    status.set(PlayerStatus::Ready);
    ASSERT_TRUE(waitForAnswers(2));
    playLyric = hub.dataForKey("playLyric", HubValueKind::PlayAttribute);
    EXPECT_EQ(playLyric["type"], plat::Value(5));
    EXPECT_EQ(playLyric["model"].objectAs<LyricModel>(), model);
    // The two requests are the search and the download of the first start, so the second start
    // added none.
    EXPECT_EQ(server_.requests().size(), 2u) << "the cached lyric was looked up again";
    status.set(PlayerStatus::PipelineBuilt);
}

TEST_F(LyricManagerTest, QuickRepeatsStartOneLookupAndAreServedByOneAnswer) {
    plat::Value held = managerBodyRoute(managerDownload(kPlainLyric));
    // Holding the download keeps the first lookup unfinished, which guarantees that the second
    // start meets one in flight.
    held.set("hold_until", gate("twice"));
    server_.setRoutes(plat::Value{
        {"search", managerSearch({plat::Value{{"accesskey", "AK"}, {"id", "1"}, {"contenttype", 2}}})},
        {"download:AK", held},
    });
    playSong("TWICE", "song");
    startAutomatic("song", "TWICE");
    startAutomatic("song", "TWICE");
    EXPECT_TRUE(inFlight("TWICE.zql"));
    release("twice");
    ASSERT_TRUE(waitForAnswers(1));
    // A second answer would come after the first, so the loop runs on before the count is checked.
    runMainLoopBriefly();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0]["type"], plat::Value(4));
    ASSERT_TRUE(firstModel(answers_[0]));
    EXPECT_EQ(keyLineTexts(*firstModel(answers_[0])), kPlainLines);
    EXPECT_EQ(searches(), 1u);
    EXPECT_FALSE(inFlight("TWICE.zql"));
}

TEST_F(LyricManagerTest, ManualLookupNeitherReadsNorFillsTheCacheAndPostsNothing) {
    const auto cached = std::make_shared<LyricModel>(2, 0);
    // Planted under the same hash. A lookup that read the cache would return this model, and one
    // that filled it would replace this pointer.
    LyricCache::shared().setLyric(cached, "MANUAL");
    server_.setRoutes(plat::Value{
        {"search", managerSearch({plat::Value{{"accesskey", "AK"}, {"id", "1"}, {"contenttype", 2}},
                                  plat::Value{{"accesskey", "BAD"}, {"id", "2"}, {"contenttype", 1}}})},
        {"download:AK", managerBodyRoute(managerDownload(kPlainLyric))},
        {"download:BAD", plat::Value{{"drop", true}}},
    });
    playSong("MANUAL", "song");
    std::mutex mutex;
    // The handler may run on another thread than the test, so the mutex guards the list on both
    // sides. The handler captures both by reference, and the test stays here until it has been
    // called.
    std::vector<std::pair<LyricManager::Models, std::int64_t>> heard;
    LyricManager::shared()->getLyricWithKeyword(Text("song"), 215000, Text("MANUAL"), true,
                                                [&](const LyricManager::Models& models, std::int64_t type) {
                                                    std::lock_guard lock(mutex);
                                                    heard.emplace_back(models, type);
                                                });
    // Downloaded records arrive on the main queue.
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return !heard.empty();
        },
        test::scaled(std::chrono::seconds(20))));
    runMainLoopBriefly();
    std::lock_guard lock(mutex);
    // One call delivers both candidates, so the handler is held back until the last of them has
    // finished, whether it succeeded or failed.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].second, 0);
    ASSERT_EQ(heard[0].first.size(), 2u);
    std::map<std::string, std::shared_ptr<LyricModel>> byKey;
    // The downloads finish in no fixed order, so the models are found by access key instead of by
    // position.
    for (const auto& model : heard[0].first) byKey[model->accessKey().value_or("")] = model;
    // Indexing the map with a missing key adds a null entry, so this check fails cleanly before
    // the pointers are used.
    ASSERT_TRUE(byKey["AK"] && byKey["BAD"]);
    EXPECT_EQ(keyLineTexts(*byKey["AK"]), kPlainLines);
    EXPECT_FALSE(byKey["AK"]->error());
    EXPECT_FALSE(byKey["BAD"]->lyricDic());
    // The dropped download is still reported as a model, with an error in place of lyrics, so one
    // bad candidate does not hide the good one.
    EXPECT_TRUE(byKey["BAD"]->error());
    EXPECT_EQ(LyricCache::shared().getLyricWithHash("MANUAL"), cached);
    EXPECT_TRUE(answers_.empty());
    EXPECT_EQ(searches(), 1u);
}

TEST_F(LyricManagerTest, AnswerAfterTheUserMovedOnPostsNothing) {
    plat::Value held = managerBodyRoute(managerDownload(kPlainLyric));
    held.set("hold_until", gate("late"));
    server_.setRoutes(plat::Value{
        {"search", managerSearch({plat::Value{{"accesskey", "AK"}, {"id", "1"}, {"contenttype", 2}}})},
        {"download:AK", held},
    });
    playSong("LATE", "song");
    startAutomatic("song", "LATE");
    // The song changes while the download is still held, and the gate opens only afterwards. The
    // answer is therefore sure to arrive for a song that is no longer current.
    playSong("NEXT", "other");
    release("late");
    ASSERT_TRUE(
        plat::RunLoop::main().runUntil([] { return !inFlight("LATE.zql"); }, test::scaled(std::chrono::seconds(20))));
    runMainLoopBriefly();
    EXPECT_TRUE(answers_.empty());
    // The late lyric must not be attached to the new song's record either.
    EXPECT_FALSE(PlayingInfo::shared()->lyricModel);
}

TEST_F(LyricManagerTest, ASongThePageRenamedAfterChoosingItStillEndsItsLookup) {
    // Chosen by its file's name, then shown by its title alone; no lyric
    // service is configured, so the lookup cannot succeed.
    const test::ScopedLyricAddresses noService{"", ""};
    playSong("", "Singer - Title");
    {
        const auto& record = PlayingInfo::shared();
        const std::lock_guard lock(*record);
        // The record's lyric file name still comes from "Singer - Title", while the lookup now
        // runs as "Title.zql". An answer matched against the stored name alone would be taken for
        // another song's and dropped.
        record->songName = "Title";
    }
    test::lyricHubPlayer()->playerStatus().set(PlayerStatus::Ready);
    ASSERT_TRUE(waitForAnswers(1)) << "the page shows the search for good";
    EXPECT_TRUE(answers_[0]["error"].objectAs<LyricError>());
    const plat::Value playLyric = managerTestHub().dataForKey("playLyric", HubValueKind::PlayAttribute);
    // The hub has to carry the same failure type as the notification, otherwise the two would
    // disagree about whether the search has ended.
    EXPECT_EQ(playLyric["type"], answers_[0]["type"]);
    EXPECT_FALSE(inFlight("Title.zql"));
    test::lyricHubPlayer()->playerStatus().set(PlayerStatus::Stopped);
}

TEST_F(LyricManagerTest, FailedLookupsPostTheirTypeAndLeaveNothingInFlight) {
    struct Case {
        const char* name;
        plat::Value search;
        std::int64_t type;
    };
    plat::Value stalled = managerBodyRoute(plat::Value{{"status", 200}});
    stalled.set("delay", 3);
    // Type 2 is a time-out and 1 means the search worked but had no candidates. Type 0 stands for
    // the other failures, here a server status of 500 and a dropped connection.
    const Case cases[] = {
        {"time-out", stalled, 2},
        {"no candidates", managerSearch({}), 1},
        {"candidates missing", managerBodyRoute(plat::Value{{"status", 200}}), 1},
        {"server failure", managerBodyRoute(plat::Value{{"status", 500}}), 0},
        {"dropped", plat::Value{{"drop", true}}, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that waiting for one answer means this case's answer and not
        // an earlier one.
        answers_.clear();
        server_.setRoutes(plat::Value{{"search", c.search}});
        // Each case has its own hash, so neither the cache nor an in-flight entry of a previous
        // case can affect it.
        const std::string hash = std::string("FAIL ") + c.name;
        playSong(hash, "song");
        startAutomatic("song", hash);
        ASSERT_TRUE(waitForAnswers(1)) << c.name;
        EXPECT_EQ(answers_[0]["type"], plat::Value(c.type)) << c.name;
        EXPECT_TRUE(answers_[0]["error"].objectAs<LyricError>()) << c.name;
        // A failure leaves the list of models out altogether instead of sending an empty one.
        EXPECT_TRUE(answers_[0]["lyricModels"].isAbsent()) << c.name;
        EXPECT_FALSE(inFlight(hash + ".zql")) << c.name;
    }
}

TEST_F(LyricManagerTest, FoundLyricWinsOverACandidateThatFailedLater) {
    plat::Value dropped{{"drop", true}};
    // The failing reply is held until the song's file has been saved, so the good candidate is
    // certain to finish first and the error comes second.
    dropped.set("hold_until", (lyricFolder_ / "MIXED.zql").string());
    server_.setRoutes(plat::Value{
        {"search", managerSearch({plat::Value{{"accesskey", "GOOD"}, {"id", "1"}, {"contenttype", 2}},
                                  plat::Value{{"accesskey", "GONE"}, {"id", "2"}, {"contenttype", 2}}})},
        {"download:GOOD", managerBodyRoute(managerDownload(kPlainLyric))},
        {"download:GONE", dropped},
    });
    playSong("MIXED", "song");
    startAutomatic("song", "MIXED");
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(answers_[0]["type"], plat::Value(4));
    // The failed candidate adds no model here, unlike in a manual lookup, where it is returned
    // with its error.
    ASSERT_EQ(answers_[0]["lyricModels"].array().size(), 1u);
    EXPECT_EQ(keyLineTexts(*firstModel(answers_[0])), kPlainLines);
}

TEST_F(LyricManagerTest, SavedRecordsOfEveryKindAnswerWithoutARequest) {
    struct Case {
        const char* hash;
        plat::Value record;  // absent: no file
        std::vector<std::string> lines;
        bool cached;
    };
    // An unknown type and undecodable content both give a model without lines, but they differ in
    // caching: type 7 is not stored, while the broken record of the known type 1 is.
    const Case cases[] = {
        {"SAVED-TEXT", plat::Value{{"content", kPlainLyric}, {"contenttype", 2}, {"offset", 40}}, kPlainLines, true},
        {"SAVED-UNKNOWN", plat::Value{{"content", kPlainLyric}, {"contenttype", 7}, {"offset", 40}}, {}, false},
        {"SAVED-GARBAGE", plat::Value{{"content", "!!"}, {"contenttype", 1}, {"offset", 40}}, {}, true},
    };
    for (const auto& c : cases) {
        answers_.clear();
        plat::writeFileAtomically(lyricFolder_ / (std::string(c.hash) + ".zql"), managerJson(c.record));
        playSong(c.hash, "song");
        startAutomatic("song", c.hash);
        ASSERT_TRUE(waitForAnswers(1)) << c.hash;
        // Even a record that yields no lines counts as found, so the type is 4 and no error is
        // expected.
        EXPECT_EQ(answers_[0]["type"], plat::Value(4)) << c.hash;
        const auto model = firstModel(answers_[0]);
        ASSERT_TRUE(model) << c.hash;
        EXPECT_EQ(keyLineTexts(*model), c.lines) << c.hash;
        EXPECT_EQ(model->offset(), 40) << c.hash;
        // The comparison gives true when the cache holds this very model, and that is then checked
        // against what the case expects.
        EXPECT_EQ(LyricCache::shared().getLyricWithHash(c.hash) == model, c.cached) << c.hash;
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LyricManagerTest, SongWithNeitherHashNorNameStartsNothing) {
    // Both forms of "nothing" are tried: empty strings with a null handler here, missing values on
    // the next line.
    LyricManager::shared()->getLyricWithKeyword(std::string(), 0, std::string(), false, nullptr);
    startAutomatic(std::nullopt, std::nullopt);
    runMainLoopBriefly();
    EXPECT_TRUE(answers_.empty());
    EXPECT_TRUE(server_.requests().empty());
    // An entry left in this set would make a later start look like a repeat of a lookup that is
    // still running.
    EXPECT_TRUE(LyricManager::shared()->searchedSongHashes().empty());
}

TEST(LyricCacheTest, MissingOrEmptyHashesStoreAndFindNothing) {
    auto& cache = LyricCache::shared();
    const auto model = std::make_shared<LyricModel>(0, 0);
    cache.setLyric(model, std::nullopt);
    cache.setLyric(model, "");
    EXPECT_FALSE(cache.getLyricWithHash(std::nullopt));
    EXPECT_FALSE(cache.getLyricWithHash(""));
    // Storing the same model under a real hash shows that the earlier calls were turned away
    // because of the key and not because of the model.
    cache.setLyric(model, "CACHE");
    EXPECT_EQ(cache.getLyricWithHash("CACHE"), model);
}

TEST_F(LyricManagerTest, OffsetsAreSavedInOrderIntoTheCurrentSongsRecord) {
    // Waits until every write queued so far has landed.
    const auto settle = [this] {
        // The marker goes through the same queue as the offsets, so once it exists the earlier
        // writes are done. It is removed first because the previous call left one behind. A failed
        // assertion in here leaves only the lambda, and the test goes on.
        const auto marker = lyricFolder_ / "marker";
        std::filesystem::remove(marker);
        LyricManager::shared()->writeRecord(marker, plat::Value{{"x", 1}});
        ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(marker); }));
    };
    const auto model = std::make_shared<LyricModel>(2, 0);

    playSong("OFFSET-NONE", "song");
    // Without a saved record the offset changes in memory only. Creating a file would leave a
    // record that has an offset but no lyric.
    model->saveOffset(300);
    settle();
    EXPECT_EQ(model->offset(), 300);
    EXPECT_FALSE(std::filesystem::exists(lyricFolder_ / "OFFSET-NONE.zql"));

    playSong("OFFSET", "song");
    const auto file = lyricFolder_ / "OFFSET.zql";
    plat::writeFileAtomically(file, managerJson(plat::Value{{"content", kPlainLyric}, {"offset", 0}}));
    // Two saves in a row: the file must end with 1000. If the writes could overtake each other,
    // 500 might be what remains.
    model->saveOffset(500);
    model->saveOffset(1000);
    settle();
    // The content has to survive, so a save reads the record, changes the offset member and writes
    // the whole record back.
    EXPECT_EQ(plat::json::parse(plat::readWholeFile(file).value_or("")),
              (plat::Value{{"content", kPlainLyric}, {"offset", 1000}}));

    // Valid JSON, but not an object, so there is no record to keep. The save starts a new one that
    // holds nothing but the offset.
    plat::writeFileAtomically(file, "[1, 2]");
    model->saveOffset(-200);
    settle();
    EXPECT_EQ(plat::json::parse(plat::readWholeFile(file).value_or("")), (plat::Value{{"offset", -200}}));
}

TEST_F(LyricManagerTest, ChosenLyricIsCachedAndReplacesTheSongsRecord) {
    playSong("CHOSEN", "song");
    plat::writeFileAtomically(lyricFolder_ / "CHOSEN.zql", "old");
    // A manually downloaded lyric is stored under its access key, so this file stands for the
    // candidate the user picks.
    plat::writeFileAtomically(lyricFolder_ / "KEY9.zql", "chosen");
    auto model = std::make_shared<LyricModel>(2, 0);
    model->setAccessKey("KEY9");
    PlayingInfo::shared()->changeCurrentLyricTo(model);
    // The change is not finished when the call returns, so the cache and the files are polled
    // instead of being read at once.
    ASSERT_TRUE(test::waitUntil([] { return LyricCache::shared().getLyricWithHash("CHOSEN") != nullptr; }));
    EXPECT_EQ(LyricCache::shared().getLyricWithHash("CHOSEN"), model);
    // The candidate's file disappears when it takes the place of the song's record, so its absence
    // shows that the old content can no longer be read below.
    ASSERT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(lyricFolder_ / "KEY9.zql"); }));
    EXPECT_EQ(plat::readWholeFile(lyricFolder_ / "CHOSEN.zql"), "chosen");
}

}  // namespace
