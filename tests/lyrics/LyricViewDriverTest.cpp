// The lyric view driver with the real shared hub (settings in a temporary
// home), real models parsed from the lyric fixtures and, end to end, the
// lyric manager fetching from a loopback lyric server.

#include "LyricFixtures.h"
#include "LyricHubPlayer.h"
#include "LyricServer.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/lookup/LyricManager.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/parser/LyricContent.h"
#include "lyrics/view/LayerLayout.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "lyrics/view/LyricViewOwner.h"
#include "lyrics/view/OneLineLayerLayout.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "player/playback/PlayingInfo.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lyric_driver_test {

// Base64 of "LOW\nHIGH", a plain-text lyric.
constexpr const char* kPlainLyric = "TE9XCkhJR0g=";

// The hub is one object shared by the whole test program, so values left in it by one test are
// still there for the next; the fixture's constructor resets the keys these tests depend on.
AppNotifyCenter& hub() { return test::lyricHub(); }

// Builds a timed model by running the stored fixture through the real parser. The check on the
// parse result is not fatal, because a function that returns a value cannot use the fatal form;
// value_or then supplies an empty dictionary, so a bad fixture shows up as a failed expectation
// and not as a crash. The offset goes into the model alone and leaves the line times as they are.
std::shared_ptr<LyricModel> zqlModel(std::int64_t offset = 0) {
    auto model = std::make_shared<LyricModel>(0, offset);
    const auto lines = lyricDictionaryFromContent(0, LyricFixtures::shared().text("zlib.b64"));
    EXPECT_TRUE(lines);
    model->setLyricDic(std::make_shared<const LyricDictionary>(lines.value_or(LyricDictionary{})));
    return model;
}

// Type 2 is the plain-text kind and is given both to the model and to the parser, which picks its
// reading of the content by it. A failed parse throws from value() and fails the test at once.
std::shared_ptr<LyricModel> plainModel() {
    auto model = std::make_shared<LyricModel>(2, 0);
    model->setLyricDic(std::make_shared<const LyricDictionary>(lyricDictionaryFromContent(2, kPlainLyric).value()));
    return model;
}

// The model is handed over without setLyricDic having been called, so the driver has just the
// error to go by. Passing nullopt gives a model with neither lines nor error, a case of its own in
// the answer table.
std::shared_ptr<LyricModel> modelWithoutLines(std::optional<plat::Error> error) {
    auto model = std::make_shared<LyricModel>(-1, 0);
    model->setError(std::move(error));
    return model;
}

// Builds the dictionary the hub carries under "playLyric". The same model object is put in both
// the list and the single entry. Without a model both keys are still present but null, so
// answer(4) has a type that normally brings a lyric and yet brings none.
plat::Value answer(std::int64_t type, const std::shared_ptr<LyricModel>& model = nullptr) {
    plat::Value value{{"type", type}};
    value.set("lyricModels",
              model ? plat::Value(plat::Array{plat::Value(plat::ObjectRef(model))}) : plat::Value::null());
    value.set("model", model ? plat::Value(plat::ObjectRef(model)) : plat::Value::null());
    return value;
}

// The two owners differ in nothing but the class name they return, and the driver's handling of
// plain-text lyrics turns on it: under this name a tip replaces the lyric, under the portrait name
// the lyric is shown.
class DesktopOwner : public LyricViewOwner {
public:
    std::string ownerClassName() const override { return "DesktopViewController"; }
};

class PortraitOwner : public LyricViewOwner {
public:
    std::string ownerClassName() const override { return "PortraitViewController"; }
};

// Drivers are locals of the tests, so they are destroyed before the view and the report list they
// point to. Keep that order in new tests: the callback from recorder() holds a bare pointer to the
// fixture.
class LyricViewDriverTest : public ::testing::Test {
protected:
    using Report = std::pair<bool, std::uint64_t>;

    // Puts the hub back to "nothing plays" before a driver exists. The layout is set first so that
    // the view can draw what the drivers give it, and the values are stored without notice because
    // they are a starting state and not events.
    LyricViewDriverTest() {
        view->setLayerLayout(std::make_shared<OneLineLayerLayout>());
        for (const char* key : {"playSongInfo", "playLyric"}) play(key, plat::Value::null(), false);
        play("playPosition", 0, false);
    }

    // With notify off the value is just stored, for a driver made later to find at creation. With
    // it on, a living driver is told as if the player had sent the change. Most tests need both
    // forms, and the order relative to the driver's creation matters.
    static void play(const std::string& key, const plat::Value& value, bool notify = true) {
        hub().updateValue(value, key, HubValueKind::PlayAttribute, notify);
    }
    // A driver decides at creation between the title and the search or lyric by whether a song is
    // in the hub, so this has to run before the driver is made.
    static void songLoaded() { play("playSongInfo", plat::Value(plat::ObjectRef(PlayingInfo::shared())), false); }
    // The tests use 3 as the start of a song and 8 and 9 as its end.
    static void status(std::int64_t number) { play("playStatus", plat::Value{{"status", number}}); }

    std::unique_ptr<LyricViewLogicHandler> automatic(std::vector<std::int64_t> types = {0}, std::uint64_t count = 1,
                                                     std::optional<std::string> title = std::nullopt) {
        return std::make_unique<LyricViewLogicHandler>(hub(), view, std::move(types), count, std::move(title),
                                                       recorder());
    }
    LyricViewLogicHandler::LyricChange recorder() {
        return [this](bool hasLyric, std::uint64_t count) { reports.emplace_back(hasLyric, count); };
    }
    /// The text of the tip the view shows, or nothing when it shows none.
    std::optional<std::string> tip() const {
        if (!view->showingTips()) return std::nullopt;
        return view->lyricTexts()["0"][0][2].toString();
    }
    std::int64_t tipDuration() const { return view->lyricTexts()["0"][0][1].toInt(); }

    std::shared_ptr<LyricView> view = LyricView::create({0, 0, 500, 80}, test::lyricViewContext());
    std::vector<Report> reports;
};

TEST_F(LyricViewDriverTest, MadeWhileNothingPlaysItShowsTheTitle) {
    const auto driver = automatic();
    ASSERT_TRUE(tip());
    EXPECT_TRUE(tip()->starts_with("Plimo音乐  ")) << *tip();
    // The prefix alone would satisfy the check before this one, so the length proves that some
    // text follows it.
    EXPECT_GT(tip()->size(), std::string("Plimo音乐  ").size()) << "no slogan";
    EXPECT_EQ(tipDuration(), 1000);
    EXPECT_EQ(reports, (std::vector<Report>{{false, 1}}));
    EXPECT_FALSE(driver->downLyric());

    // The first driver is still alive and has already drawn its tip, so the new text can only come
    // from this second driver. It also shows that a driver works with no callback to report to.
    const auto titled =
        std::make_unique<LyricViewLogicHandler>(hub(), view, std::vector<std::int64_t>{0}, 1, "标题", nullptr);
    EXPECT_EQ(tip(), "标题");
}

TEST_F(LyricViewDriverTest, MadeWhileASongPlaysItShowsTheStoredLyricAtThePosition) {
    // Song, position and answer are all stored without notice, so the driver has to read them
    // itself while it is being made. Position 1400 falls in the first line, which starts at 1000.
    songLoaded();
    play("playPosition", 1400, false);
    play("playLyric", answer(4, zqlModel()), false);
    const auto driver = automatic({0, 1, 2}, 3);
    EXPECT_TRUE(driver->downLyric());
    EXPECT_FALSE(view->showingTips());
    EXPECT_EQ(view->drawOrders(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(view->playingTick(), 1400);
    EXPECT_EQ(view->getPlayingLine().line, 0);
    EXPECT_EQ(reports, (std::vector<Report>{{true, 3}})) << "one report, matching the view";

    // Without a stored answer the song is being searched for.
    play("playLyric", plat::Value::null(), false);
    // Empties the view so that the tip checked next cannot be left over from before. The first
    // driver still lives but was not told of the null answer, so what appears is the work of the
    // second one.
    view->clear();
    const auto searching = automatic();
    EXPECT_EQ(tip(), "正在搜索歌词，请耐心等待");
    EXPECT_EQ(tipDuration(), 10000);
}

TEST_F(LyricViewDriverTest, EveryAnswerShowsItsTipAndReportsOnce) {
    const auto desktop = std::make_shared<DesktopOwner>();
    // This model has a dictionary and no error, but its key lines are empty and it carries just a
    // translation. A translation alone cannot be shown, so the driver must fall back to the
    // unknown-error tip.
    auto noTimedLines = std::make_shared<LyricModel>(0, 0);
    LyricDictionary translationOnly;
    translationOnly.keyLines = std::vector<LyricLine>{};
    translationOnly.translation = plat::Array{plat::Value(plat::Array{"译"})};
    noTimedLines->setLyricDic(std::make_shared<const LyricDictionary>(translationOnly));
    struct Case {
        const char* what;
        plat::Value answer;
        std::string tip;
    };
    // Types 0, 1 and 2 are settled by the number itself. Types 4 and 5 are settled by the model:
    // code 404 has a text of its own, another error shows its own message ("x" here), and a model
    // without error or usable lines gives the unknown-error text.
    const Case cases[] = {
        {"type 0", answer(0), "该歌曲暂无歌词"},
        {"type 1", answer(1), "该歌曲暂无歌词"},
        {"type 2", answer(2), "搜索歌词超时"},
        {"not found", answer(4, modelWithoutLines(plat::Error("Not Found", 404))), "暂无歌词"},
        {"other error", answer(4, modelWithoutLines(plat::Error("x", 7))), "x"},
        {"no error", answer(5, modelWithoutLines(std::nullopt)), "未知错误"},
        {"no line of type 0 or 2", answer(4, noTimedLines), "未知错误"},
        {"plain text in the desktop window", answer(5, plainModel()), "抱歉，该歌词暂不支持单行模式"},
    };
    songLoaded();
    for (const Case& c : cases) {
        const auto driver = std::make_unique<LyricViewLogicHandler>(hub(), view, std::vector<std::int64_t>{0}, 1,
                                                                    std::nullopt, desktop, recorder());
        // Making the driver already reports once, and from the second case on the hub still holds
        // the previous case's answer. Clearing here leaves exactly the report caused by the answer
        // under test.
        reports.clear();
        play("playLyric", c.answer);
        EXPECT_EQ(tip(), c.tip) << c.what;
        EXPECT_EQ(tipDuration(), 10000) << c.what;
        EXPECT_EQ(reports, (std::vector<Report>{{false, 1}})) << c.what;
    }

    // A plain-text lyric elsewhere shows as a lyric, its tip line playing.
    const auto portrait = std::make_unique<LyricViewLogicHandler>(
        hub(), view, std::vector<std::int64_t>{0}, 1, std::nullopt, std::make_shared<PortraitOwner>(), recorder());
    reports.clear();
    play("playPosition", 500000);
    play("playLyric", answer(4, plainModel()));
    EXPECT_FALSE(tip());
    EXPECT_EQ(view->getPlayingLine().line, 0);
    ASSERT_FALSE(view->drawProvider().getUsefulInfos().empty());
    EXPECT_EQ(view->drawProvider().getUsefulInfos()[0]->text, "抱歉，该歌词暂不支持自动滚动");
    EXPECT_EQ(view->drawProvider().getUsefulInfos()[0]->playType, PlayType::NotReached);
    EXPECT_EQ(reports, (std::vector<Report>{{true, 1}}));
}

TEST_F(LyricViewDriverTest, BadValuesAreIgnored) {
    songLoaded();
    play("playLyric", answer(4, zqlModel()), false);
    const auto driver = automatic();
    // A tick other than 0 is needed here: a driver that reset the view on bad input would
    // otherwise go unnoticed.
    play("playPosition", 1400);
    const plat::Value shown = view->lyricTexts();
    reports.clear();
    // The type is a valid one, so the driver gets as far as the model entry, which holds a string
    // where an object is expected.
    plat::Value notAModel{{"type", 4}};
    notAModel.set("model", "text");
    // Several entries would have a visible effect if read loosely: a bare 8, or 8 under the wrong
    // key, would stop the song and replace the lyric with the title, and the string "2500" would
    // move the tick on from 1400.
    const std::pair<const char*, plat::Value> cases[] = {
        {"playLyric", plat::Value("not a dictionary")},
        {"playLyric", answer(4)},
        {"playLyric", notAModel},
        {"playLyric", plat::Value{{"type", 3}}},
        {"playLyric", plat::Value{{"model", "x"}}},
        {"playStatus", plat::Value{{"state", 8}}},
        {"playStatus", plat::Value(8)},
        {"playPosition", plat::Value("2500")},
    };
    for (const auto& [key, value] : cases) {
        play(key, value);
        EXPECT_EQ(view->lyricTexts(), shown) << key << " " << value.description();
        EXPECT_EQ(view->playingTick(), 1400) << key;
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(driver->downLyric());
}

TEST_F(LyricViewDriverTest, SongStartAndStopShowTheirTipsButNeverReplaceALyric) {
    songLoaded();
    const auto driver = automatic();
    status(3);
    EXPECT_EQ(tip(), "正在搜索歌词，请耐心等待");
    // A tip is a lyric starting at 0, so letting the position through would run its wipe at the
    // song's pace. The driver holds ticks back until a real lyric is down.
    play("playPosition", 2000);
    EXPECT_EQ(view->playingTick(), 0) << "the tick moved under a tip";

    play("playLyric", answer(4, zqlModel()));
    ASSERT_TRUE(driver->downLyric());
    const plat::Value shown = view->lyricTexts();
    // The start status may come again while a lyric is up. The search tip belongs to the time
    // before an answer, so it must not cover the lines already shown.
    status(3);
    EXPECT_EQ(view->lyricTexts(), shown) << "a second start replaced the lyric";
    play("playPosition", 3500);
    EXPECT_EQ(view->getPlayingLine().line, 1);

    for (const std::int64_t stop : {8, 9}) {
        // The previous stop took the lyric away, so it is put back before the second status is
        // tried. The clear that follows drops the report of this reload and leaves the stop's own.
        play("playLyric", answer(4, zqlModel()));
        reports.clear();
        status(stop);
        EXPECT_FALSE(driver->downLyric());
        EXPECT_EQ(tipDuration(), 1000) << stop;
        EXPECT_TRUE(tip()->starts_with("Plimo音乐")) << stop;
        EXPECT_EQ(reports, (std::vector<Report>{{false, 1}})) << stop;
    }
}

TEST_F(LyricViewDriverTest, ShownTypesFollowTheArrayUpToTheCount) {
    songLoaded();
    // Three types are allowed but two may be shown. With all three in the lyric, the first two of
    // the array win: 0 and 1.
    const auto driver = automatic({0, 1, 2}, 2);
    play("playLyric", answer(4, zqlModel()));
    EXPECT_EQ(view->drawOrders(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(view->lyricsCount(), 2u);

    auto keyAndPronunciation = std::make_shared<LyricModel>(0, 0);
    // Copies the dictionary because the model hands it out as const. With the translation gone,
    // type 1 is passed over and type 2 takes the free place, so the count stays 2 and the orders
    // become 0 and 2.
    LyricDictionary lines = *zqlModel()->lyricDic();
    lines.translation.clear();
    keyAndPronunciation->setLyricDic(std::make_shared<const LyricDictionary>(lines));
    reports.clear();
    play("playLyric", answer(4, keyAndPronunciation));
    EXPECT_EQ(view->drawOrders(), (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(reports, (std::vector<Report>{{true, 2}}));

    // New orders take the current lyric again, nothing else.
    view->setLyricOffset(77);
    reports.clear();
    driver->changeOrders({2, 0});
    EXPECT_EQ(view->drawOrders(), (std::vector<std::int64_t>{2, 0}));
    EXPECT_EQ(view->lyricOffset(), 77);
    EXPECT_TRUE(reports.empty());
}

TEST_F(LyricViewDriverTest, SavedOffsetMovesTheLyricWithoutANewAnswer) {
    songLoaded();
    const auto model = zqlModel();
    const auto driver = automatic();
    play("playLyric", answer(5, model));
    play("playPosition", 2500);
    EXPECT_EQ(view->getPlayingLine().line, 0);

    model->saveOffset(1000);
    // Saving does not change the view within the call; the change arrives through the main run
    // loop, which the test has to run itself. The time limit just bounds a failure, as the loop
    // ends once the condition holds.
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return view->lyricOffset() == 1000; },
                                               test::scaled(std::chrono::seconds(5))));
    EXPECT_EQ(view->getPlayingLine().line, 1) << "2500 + 1000 is in the second line";

    // Saved on another thread, the change still reaches the view on the main one.
    std::thread saver([&] { model->saveOffset(-500); });
    // The thread is finished before the main loop runs again, so the change must have been queued
    // for the main thread. At 2500 - 500 = 2000 the first line plays again.
    saver.join();
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return view->lyricOffset() == -500; },
                                               test::scaled(std::chrono::seconds(5))));
    EXPECT_EQ(view->getPlayingLine().line, 0);

    // A model the driver no longer shows is no longer followed.
    play("playLyric", answer(5, zqlModel(-300)));
    EXPECT_EQ(view->lyricOffset(), -300);
    model->saveOffset(4000);
    // That nothing happens can only be tested by waiting: the condition is never true, so the loop
    // runs for the full 50 ms and delivers a change that was wrongly queued.
    plat::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(view->lyricOffset(), -300);
}

TEST_F(LyricViewDriverTest, GoneDriverHearsNothingMoreAndStopsFollowingItsModel) {
    songLoaded();
    const auto model = zqlModel();
    auto driver = automatic();
    play("playLyric", answer(4, model));
    driver.reset();
    // Taken after the driver is gone, so it holds the last lyric shown. An answer of type 0 and
    // status 8 would each have replaced it with a tip, and the model's save would have moved the
    // offset to 900.
    const plat::Value shown = view->lyricTexts();
    play("playLyric", answer(0));
    status(8);
    model->saveOffset(900);
    plat::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(view->lyricTexts(), shown);
    EXPECT_EQ(view->lyricOffset(), 0);
}

TEST_F(LyricViewDriverTest, ManualDriverFollowsThePositionOnly) {
    songLoaded();
    play("playLyric", answer(4, zqlModel()), false);
    // The true in place of an owner is what makes the driver manual. The answer stored just before
    // would be loaded at creation by an automatic one.
    const auto driver = std::make_unique<LyricViewLogicHandler>(hub(), view, std::vector<std::int64_t>{0}, 1,
                                                                "暂无歌词", true, recorder());
    EXPECT_TRUE(driver->isManual());
    EXPECT_EQ(view->lyricsCount(), 0u) << "a manual driver loads nothing at creation";
    driver->setLyric(zqlModel());
    const plat::Value shown = view->lyricTexts();
    play("playPosition", 3200);
    EXPECT_EQ(view->playingTick(), 3200);
    // Each of these three would bring up a tip in an automatic driver. The single report checked
    // below is the one from setLyric, which shows that neither creation nor these events made any.
    play("playLyric", answer(0));
    status(8);
    status(3);
    EXPECT_EQ(view->lyricTexts(), shown);
    EXPECT_EQ(reports, (std::vector<Report>{{true, 1}}));

    driver->vipsString("提示");
    EXPECT_EQ(tip(), "提示");
    EXPECT_EQ(tipDuration(), 10000);
}

TEST_F(LyricViewDriverTest, OwnedDriverShowsAGivenModelOnlyAsTheDesktopPlainTextTip) {
    const auto owner = std::make_shared<PortraitOwner>();
    const auto driver = std::make_unique<LyricViewLogicHandler>(hub(), view, std::vector<std::int64_t>{0}, 1,
                                                                std::nullopt, owner, recorder());
    // No song is loaded, so this is the title tip from creation. A timed model given by hand must
    // leave it alone, since an owned driver takes its lyrics from the hub.
    const plat::Value shown = view->lyricTexts();
    driver->setLyric(zqlModel());
    EXPECT_EQ(view->lyricTexts(), shown);

    const auto desktop = std::make_shared<DesktopOwner>();
    const auto windowDriver = std::make_unique<LyricViewLogicHandler>(hub(), view, std::vector<std::int64_t>{0}, 1,
                                                                      std::nullopt, desktop, recorder());
    reports.clear();
    windowDriver->setLyric(plainModel());
    EXPECT_EQ(tip(), "抱歉，该歌词暂不支持单行模式");
    EXPECT_EQ(reports, (std::vector<Report>{{false, 1}}));
}

/// The lyric road end to end: the player starts a song, the hub asks the
/// lyric manager, which fetches the record from a loopback server; its
/// answer reaches the driver, whose view draws the first line's wipe.
class LyricRoadTest : public LyricViewDriverTest {
protected:
    // The members are ready by now, so the server is listening and its addresses are in force
    // before the manager gets its services. The manager is set up first and then handed to
    // PlayingInfo, which passes the song's lookup on to it.
    LyricRoadTest() {
        std::filesystem::create_directories(lyricFolder_);
        LyricManager::installServices({lyricFolder_, test::requesterFileDownload(5), 1});
        PlayingInfo::installServices({LyricManager::shared(), nullptr});
    }
    // PlayingInfo and the player outlive this test, while the server and the temporary folder go
    // right after this body. The manager is therefore detached here, and the player's status is
    // put back for the next test.
    ~LyricRoadTest() override {
        PlayingInfo::installServices({});
        test::lyricHubPlayer()->playerStatus().set(PlayerStatus::PipelineBuilt);
    }

    test::TempDir home_;
    // Built from home_, so it has to be declared after it; likewise addresses_ takes its URLs from
    // server_ and must come later.
    const std::filesystem::path lyricFolder_ = home_ / "Lyric";
    test::LyricServer server_;
    test::ScopedLyricAddresses addresses_{server_.url("/search"), server_.url("/download")};
    test::ScopedLyricReachability reachable_{plat::Reachability::kReachableViaLocalNetwork};
};

TEST_F(LyricRoadTest, StartedSongEndsInTheFirstLineSungToItsSecondWord) {
    const auto json = [](const plat::Value& value) { return plat::json::serialize(value); };
    const plat::Value download{
        {"status", 200}, {"info", "OK"}, {"content", LyricFixtures::shared().text("zlib.b64")}, {"charset", "utf8"}};
    // The lookup takes two requests. The search answers with one candidate whose access key is
    // "AK", and the download route is keyed by that same value, so the two must be changed
    // together. Bodies are served as text, hence the serializing.
    server_.setRoutes(plat::Value{
        {"search",
         plat::Value{
             {"body", json(plat::Value{{"status", 200},
                                       {"info", "OK"},
                                       {"candidates", plat::Array{plat::Value{
                                                          {"accesskey", "AK"}, {"id", "1"}, {"contenttype", 0}}}}})}}},
        {"download:AK", plat::Value{{"body", json(download)}}},
    });
    {
        // The record is filled under its own lock, and the block ends the lock before the player's
        // status is changed. The song must be complete by then, as that change is what starts the
        // lookup.
        const auto& record = PlayingInfo::shared();
        std::lock_guard lock(*record);
        record->songHash = "ROADHASH";
        record->songName = "Rain";
        record->duration = 215000;
        record->UID4Lyric = "ROADHASH.zql";
    }
    const auto driver = automatic();
    test::lyricHubPlayer()->playerStatus().set(PlayerStatus::Ready);
    EXPECT_EQ(tip(), "正在搜索歌词，请耐心等待");
    ASSERT_TRUE(
        plat::RunLoop::main().runUntil([&] { return driver->downLyric(); }, test::scaled(std::chrono::seconds(20))))
        << "the lyric never reached the view";
    // Looks at the last report because creating the driver and starting the song may have reported
    // before the lyric came.
    EXPECT_EQ(reports.back(), (Report{true, 1}));

    // "Rain" from 1000 ms: "Ra" for 300 ms, then "in" for 200 ms.
    play("playPosition", 1400);
    const auto& records = view->drawProvider().getUsefulInfos();
    ASSERT_EQ(records.size(), 1u);
    const LineWordInfo& line = view->getLineWord(0).at(0);
    ASSERT_EQ(line.keyWords.size(), 2u);
    // 1400 is 400 ms into the line: "Ra" is finished after 300, and the other 100 are half of the
    // 200 of "in". The wiped share is thus the first word's width plus half the second's, over the
    // width of the line.
    const double expected = (line.keyWords[0].width + 0.5 * line.keyWords[1].width) / line.size.width;
    EXPECT_EQ(records[0]->line, 0);
    EXPECT_EQ(records[0]->text, "Rain");
    EXPECT_DOUBLE_EQ(records[0]->percent, expected);
    EXPECT_EQ(records[0]->playType, PlayType::Playing);
    // The expected value comes from the view's own widths, so these bounds guard against both
    // sides being wrong together, such as a share stuck at 0 or 1.
    EXPECT_GT(records[0]->percent, 0.3);
    EXPECT_LT(records[0]->percent, 0.9);
    {
        const auto& record = PlayingInfo::shared();
        std::lock_guard lock(*record);
        // Empties the shared record so that later tests do not find this song still in it.
        record->songHash.clear();
        record->songName.clear();
        record->UID4Lyric.clear();
    }
}

}  // namespace lyric_driver_test
